// The page's side of the browser build: functions of the page's script
// (web/site/orb-page.js) that the machine's host calls. Times are machine
// time in seconds; frames are counted from the start of the graphics mode.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace web {

// Where the page's clock is on the machine's time line: the sound being
// heard (paced by the audio device) plus what is kept buffered, or the
// page's own clock when there is no sound.
double PageNow();
// Hands control back to the page until its clock reaches `t`.
void PageSleepUntil(double t);
// Hands control back to the page once, to keep it responsive.
void PageYield();
// The keys the page hands over: a character of ASCII, and the keys named
// in `names` (KeyboardEvent.key names, one a line); the page leaves every
// other key to the browser.
void PageTakeKeys(const char* names);
// Waits until a key was pressed in the page (1) or the page asks for
// something (2, PageNextCommand); 0 when no key can come.
int PageWaitKey();
// The next key pressed in the page, as its KeyboardEvent.key; false when
// none is waiting.
bool PageNextKey(std::string* name);
// A key reached the BIOS keyboard buffer at the start of `frame`.
void PageKeyDelivered(int64_t frame, int ascii, int scan);

// The console: cleared, and text written to it.
void PageClearText();
void PageWriteText(const char* text, size_t size);

// A frame to show when the sound of machine time `t` is heard: 320 x 200
// RGBA pixels, copied before the call returns, or `same` as the frame
// before. `frame` < 0: the text mode.
void PageFrame(const uint8_t* rgba, double t, int64_t frame, bool same);
// Whether the page shows the x-ray panel: 0 no, 1 yes, 2 yes and it wants
// the whole panel with the next frame (it has none yet, or has dropped
// changes of it).
int PageXray();
// The x-ray panel of the frame handed over last (PageFrame): its
// 240 x 540 RGBA pixels, of which the page takes the `count` rectangles
// `rects` (x, y, width, height each; the whole panel when `whole`), copied
// before the call returns.
void PagePanel(const uint8_t* rgba, const int32_t* rects, int count, bool whole);
// The card's output from machine time `t`: interleaved stereo frames.
void PageSound(const float* stereo, size_t frames, uint32_t rate, double t);

// The names of the show's parts (one a line), for the page's controls.
void PageTakeParts(const char* names);
// The run is to be seen from machine time `t` on (0 from the start): the
// page's clock, picture and sound take up there, what it held is dropped.
void PageBegin(double t);
// The run goes unseen to the first retrace of `part` (or, with none, a
// retrace), as fast as it can.
void PageSeeking(const char* part);
// The part being seen (its timeline name), or none ("").
void PagePart(const char* part);
// A line for the viewer (a name in the address that names no part).
void PageNote(const char* text);
// What the page asks for, oldest first ("restart", "previous", "next",
// "part NAME"); false when nothing is asked.
bool PageNextCommand(std::string* command);
// Whether the viewer paused the show.
bool PagePaused();
// Waits while the show is paused, until it is not or the page asks for
// something.
void PageWaitWhilePaused();
// Waits until the page asks for something.
void PageWaitCommand();

// The run has ended: the exit code and the listing of its digests and
// timeline (text, NUL-terminated).
void PageDone(int code, const char* listing);

}  // namespace web
