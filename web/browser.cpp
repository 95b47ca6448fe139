/*
 * Carries the C++ host's calls to the page's script and brings keys, commands and answers back.
 * Each wrapper in namespace web forwards to one orb_page_ function, whose JavaScript body turns
 * pointers into strings or views of the wasm memory where it needs to. Keys and commands are
 * pulled one at a time through a shared helper that copies them into a std::string. Nothing here
 * keeps state between calls.
 */
#include "web/browser.h"

#include <emscripten.h>

#include "platform/vga.h"
#include "viewer/xray.h"

// Each function calls the page's script through globalThis.orbPage, which
// orb-page.js sets before the program starts.

EM_JS(double, orb_page_now, (), { return globalThis.orbPage.now(); });
// The whole C++ call stack is suspended until the awaited promise settles, so the caller sees a
// blocking call while the browser goes on handling events. This needs Emscripten's Asyncify or
// JSPI support in the build.
EM_ASYNC_JS(void, orb_page_sleep_until, (double t), { await globalThis.orbPage.sleepUntil(t); });
EM_ASYNC_JS(void, orb_page_yield, (), { await globalThis.orbPage.yieldOnce(); });
EM_ASYNC_JS(int, orb_page_wait_key, (), { return await globalThis.orbPage.waitKey(); });
// UTF8ToString copies up to the NUL, so the caller's string need only live for the call; a
// temporary's c_str() will do.
EM_JS(void, orb_page_take_keys, (const char* names), { globalThis.orbPage.takeKeys(UTF8ToString(names)); });
// The key's name written into `name` (at most `size` bytes with the NUL);
// its length, or -1 with none waiting.
EM_JS(int, orb_page_next_key, (char* name, int size), {
  const key = globalThis.orbPage.nextKey();
  if (!key) return -1;
  stringToUTF8(key, name, size);
  return lengthBytesUTF8(key);
});
EM_JS(void, orb_page_key_delivered, (double frame, int ascii, int scan),
      { globalThis.orbPage.keyDelivered(frame, ascii, scan); });
EM_JS(void, orb_page_clear_text, (), { globalThis.orbPage.clearText(); });
// The script gets a view of the wasm memory, not a copy, so it must take what it keeps before
// returning. The length comes from `size`; no NUL is needed.
EM_JS(void, orb_page_write_text, (const char* text, size_t size),
      { globalThis.orbPage.writeText(HEAPU8.subarray(text, text + size)); });
// A null `rgba` has to reach the script as null: subarray(0, bytes) would be a view of whatever
// lies at address 0.
EM_JS(void, orb_page_frame, (const uint8_t* rgba, size_t bytes, double t, double frame, int same),
      { globalThis.orbPage.frame(rgba ? HEAPU8.subarray(rgba, rgba + bytes) : null, t, frame, same); });
EM_JS(int, orb_page_xray, (), { return globalThis.orbPage.xray(); });
// `rects` is a byte address but HEAP32 is indexed in 4-byte elements, hence the shift: 3
// rectangles at address 4096 are elements 1024 to 1035.
EM_JS(void, orb_page_panel, (const uint8_t* rgba, size_t bytes, const int32_t* rects, int count, int whole), {
  globalThis.orbPage.panel(HEAPU8.subarray(rgba, rgba + bytes), HEAP32.subarray(rects >> 2, (rects >> 2) + count * 4),
                           Boolean(whole));
});
EM_JS(void, orb_page_sound, (const float* stereo, size_t frames, uint32_t rate, double t),
      { globalThis.orbPage.sound(HEAPF32.subarray(stereo >> 2, (stereo >> 2) + frames * 2), rate, t); });
EM_JS(void, orb_page_take_parts, (const char* names), { globalThis.orbPage.takeParts(UTF8ToString(names)); });
EM_JS(void, orb_page_begin, (double t), { globalThis.orbPage.begin(t); });
EM_JS(void, orb_page_seeking, (const char* part), { globalThis.orbPage.seeking(UTF8ToString(part)); });
EM_JS(void, orb_page_part, (const char* part), { globalThis.orbPage.part(UTF8ToString(part)); });
EM_JS(void, orb_page_note, (const char* text), { globalThis.orbPage.note(UTF8ToString(text)); });
// The command written into `text` as orb_page_next_key writes a key.
EM_JS(int, orb_page_next_command, (char* text, int size), {
  const command = globalThis.orbPage.nextCommand();
  if (!command) return -1;
  stringToUTF8(command, text, size);
  return lengthBytesUTF8(command);
});
EM_JS(int, orb_page_paused, (), { return globalThis.orbPage.paused() ? 1 : 0; });
EM_ASYNC_JS(void, orb_page_wait_while_paused, (), { await globalThis.orbPage.waitWhilePaused(); });
EM_ASYNC_JS(void, orb_page_wait_command, (), { await globalThis.orbPage.waitCommand(); });
EM_JS(void, orb_page_done, (int code, const char* listing), { globalThis.orbPage.done(code, UTF8ToString(listing)); });

namespace web {

double PageNow() { return orb_page_now(); }
void PageSleepUntil(double t) { orb_page_sleep_until(t); }
void PageYield() { orb_page_yield(); }
void PageTakeKeys(const char* names) { orb_page_take_keys(names); }
int PageWaitKey() { return orb_page_wait_key(); }

namespace {
// A string from the page through `get` (as orb_page_next_key hands it).
template <typename Get>
bool TakeString(Get get, std::string* out) {
  char text[64];
  const int n = get(text, static_cast<int>(sizeof text));
  // Ends the caller's loop: nothing is waiting.
  if (n < 0) return false;
  // A string longer than any the page hands over means nothing.
  if (n >= static_cast<int>(sizeof text)) {
    // The length returned is that of the full string, even when the copy was cut to fit, so 63
    // bytes still fit and 64 land here. The result stays true with an empty string, so a caller's
    // loop goes on to the next entry.
    out->clear();
  } else {
    out->assign(text, static_cast<size_t>(n));
  }
  return true;
}
}  // namespace

bool PageNextKey(std::string* name) { return TakeString(orb_page_next_key, name); }
bool PageNextCommand(std::string* command) { return TakeString(orb_page_next_command, command); }
void PageTakeParts(const char* names) { orb_page_take_parts(names); }
void PageBegin(double t) { orb_page_begin(t); }
void PageSeeking(const char* part) { orb_page_seeking(part); }
void PagePart(const char* part) { orb_page_part(part); }
void PageNote(const char* text) { orb_page_note(text); }
bool PagePaused() { return orb_page_paused() != 0; }
void PageWaitWhilePaused() { orb_page_wait_while_paused(); }
void PageWaitCommand() { orb_page_wait_command(); }
void PageKeyDelivered(int64_t frame, int ascii, int scan) {
  // A double crosses to JavaScript as a plain number and holds frame counts exactly up to 2^53.
  orb_page_key_delivered(static_cast<double>(frame), ascii, scan);
}
void PageClearText() { orb_page_clear_text(); }
void PageWriteText(const char* text, size_t size) { orb_page_write_text(text, size); }
void PageFrame(const uint8_t* rgba, double t, int64_t frame, bool same) {
  constexpr size_t kFrameBytes = size_t{platform::kScreenWidth} * platform::kScreenHeight * 4;
  orb_page_frame(rgba, kFrameBytes, t, static_cast<double>(frame), same ? 1 : 0);
}
int PageXray() { return orb_page_xray(); }
void PagePanel(const uint8_t* rgba, const int32_t* rects, int count, bool whole) {
  // The size is always that of the full panel, as the rectangles are positions within it.
  orb_page_panel(rgba, size_t{viewer::kXrayWidth} * viewer::kXrayHeight * 4, rects, count, whole ? 1 : 0);
}
void PageSound(const float* stereo, size_t frames, uint32_t rate, double t) { orb_page_sound(stereo, frames, rate, t); }
void PageDone(int code, const char* listing) { orb_page_done(code, listing); }

}  // namespace web
