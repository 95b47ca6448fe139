// The x-ray panel: the machine beside the show. For the retrace on screen it
// shows the DAC's 256 colours, the show's off-screen pages, the sound card's
// voices (sample, position in the sample and its loop, volume, pan, rate,
// and the last frame's wave), the music (position, pattern, the rows around
// the one playing, speed and tempo) and the machine (retrace, time, part,
// timer, keyboard).
//
// The panel is a pure function of the machine's state at that retrace:
// ReadXray takes what it shows without a port access, without stepping the
// card or the machine (the card's state is read through its const
// accessors, as of the last frame it rendered), and XrayPanel draws it.
// Turning the panel on changes no frame of the show and no sample.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/gf1.h"
#include "viewer/picture.h"

namespace viewer {

class ShowRun;

// The panel's logical size: it fills, at 2x, the 480 x 1080 beside a 1440 x
// 1080 show in a 1920 x 1080 picture (3x: 720 x 1620 beside 2160 x 1620).
constexpr int kXrayWidth = 240;
constexpr int kXrayHeight = 540;
// The screen unit's pages shown (1..3; page 0 is the screen itself), each
// at a fifth of its size.
constexpr int kXrayPages = 3;
constexpr int kXrayThumbWidth = 64;
constexpr int kXrayThumbHeight = 40;
// The wave drawn of each voice: its last retrace, in this many points.
constexpr int kXrayScopePoints = 60;
// The pattern's channels the tracker rows show (the module may have 8).
constexpr int kXrayPatternChannels = 4;

struct XrayVoice {
  int voice = 0;
  platform::Gf1VoiceRegisters registers;
  // The module's sample whose bytes hold the voice's position (1..31), and
  // its name and extent (card address and bytes); 0 when none does.
  int sample = 0;
  std::string name;
  uint32_t sample_start = 0;
  uint32_t sample_length = 0;
  // Playback rate in Hz: the frequency control at the card's output rate.
  uint32_t rate = 0;
  // The bytes the voice went over in the last retrace, -127..127, oldest
  // first; all 0 while it is stopped.
  std::array<int8_t, kXrayScopePoints> scope{};
  bool operator==(const XrayVoice&) const = default;
};

// A cell of a pattern as a tracker shows it.
struct XrayCell {
  uint16_t period = 0;
  uint8_t sample = 0;
  uint8_t effect = 0;
  uint8_t param = 0;
  bool operator==(const XrayCell&) const = default;
};

struct XrayPage {
  bool present = false;
  bool on_screen = false;       // its bytes are the screen's: what was copied there
  bool drawing = false;         // the page the show draws to now
  std::vector<uint8_t> pixels;  // 320 x 200, when present
  bool operator==(const XrayPage&) const = default;
};

struct XrayState {
  // The machine.
  int64_t retrace = -1;  // the graphics frame on screen
  std::string part;      // the part that began last; empty: none
  uint32_t timer_divisor = 65536;
  bool key_waiting = false;
  // The picture.
  std::array<uint8_t, kDacBytes> dac{};
  std::array<uint8_t, kPicturePixels> screen{};
  std::array<XrayPage, kXrayPages> pages{};
  // The card (none on a PC without it).
  bool card = false;
  bool card_running = false;  // out of reset, its output converter on
  uint32_t output_rate = 0;
  int active_voices = 0;
  std::vector<XrayVoice> voices;  // the player's channels' voices
  // The music (only while a module is loaded).
  bool music = false;
  bool playing = false;
  uint16_t channels = 0;
  uint16_t order_position = 0;  // of the row playing, 0-based
  uint16_t song_length = 0;
  uint16_t pattern = 0;
  int row = -1;  // the row playing, -1 before the first
  uint16_t speed = 0;
  uint32_t tempo_millihertz = 0;  // ticks a second x 1000
  uint16_t bpm = 0;
  uint16_t master_volume = 0;
  std::array<std::array<XrayCell, kXrayPatternChannels>, 64> rows{};  // the pattern playing
};

// What the panel shows of the run's machine at the retrace on screen (from
// FrontEnd::Frame): read only, nothing stepped.
XrayState ReadXray(ShowRun& run);

// Note names as trackers write them ("C-2", "F#3"; "---" for no note,
// "???" for a period of no note of three octaves).
std::string XrayNoteName(uint16_t period);

// A part of the panel, in its pixels.
struct XrayRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const XrayRect&) const = default;
};

class XrayPanel {
 public:
  XrayPanel();
  // Draws `state`: only the sections whose part of it changed since the
  // last Draw. Whether any pixel changed.
  bool Draw(const XrayState& state);
  // The same, keeping `state` itself to compare the next with.
  bool Draw(XrayState&& state);
  // kXrayWidth x kXrayHeight pixels, 4 bytes each (red, green, blue, 255).
  const uint8_t* Rgba() const { return rgba_.data(); }
  // Changes with every Draw that changed a pixel.
  uint64_t Serial() const { return serial_; }
  // The sections redrawn by the last Draw, as bits of the Section enum.
  uint32_t Redrawn() const { return redrawn_; }
  enum Section : uint32_t { kMachine = 1, kDac = 2, kPages = 4, kCard = 8, kMusic = 16 };
  // Where the last Draw drew: the area of each section it redrew, in the
  // order of Section. No pixel outside them changed (Serial went up by one).
  const std::vector<XrayRect>& RedrawnRects() const { return redrawn_rects_; }

 private:
  void DrawMachine(const XrayState& s);
  void DrawDac(const XrayState& s);
  void DrawPages(const XrayState& s);
  // Page i alone (its name, marks and picture), in PageArea(i); over the
  // drawing of `was` (the page as it was drawn last, in the same colours)
  // when it is given.
  void DrawPage(const XrayState& s, int i, const XrayPage* was);
  static XrayRect PageArea(int i);
  void DrawCard(const XrayState& s);
  // Voice i's parts, and where they are.
  enum VoicePart : uint32_t { kVoiceBar = 1, kVoiceScope = 2, kWholeVoice = 7 };
  void DrawVoice(const XrayVoice& v, int i, uint32_t parts);
  static XrayRect VoiceArea(int i, uint32_t parts);
  // The machine's line of the retrace and the time alone.
  void DrawRetrace(const XrayState& s);
  void DrawMusic(const XrayState& s);
  int CardBottom(const XrayState& s) const;

  std::vector<uint8_t> rgba_;
  XrayState last_;
  bool drawn_ = false;
  uint64_t serial_ = 0;
  uint32_t redrawn_ = 0;
  std::vector<XrayRect> redrawn_rects_;
};

// An image scaled to another size by area sampling: each output pixel the
// mean of the source pixels it covers, which blows pixels up to whole
// pixels and blends only those on their edges (at a whole multiple, each
// pixel copied). For upscales and mild downscales (an output pixel covers
// at most two source pixels and a bit). It keeps the source's rows at the
// output's width, so that only the output rows of source rows that changed
// need be made again.
class AreaScaler {
 public:
  AreaScaler(int source_width, int source_height, int width, int height);
  // The output rows that depend on source rows [first, end), made from
  // `src` (source_width x source_height pixels of `bytes` bytes, red, green
  // and blue first) into `dst` (RGB, rows `stride` bytes apart). The other
  // source rows must be those of the calls before: the first call scales
  // them all.
  void Scale(const uint8_t* src, int bytes, int first, int end, uint8_t* dst, size_t stride);

 private:
  // Along one axis: the source pixels an output pixel takes (the last
  // repeated where it has fewer), and their weights in kOne.
  struct Tap {
    std::array<int, 3> index;
    std::array<int32_t, 3> weight;
  };
  static constexpr int32_t kOne = 1 << 11;
  static std::vector<Tap> Taps(int source, int output);
  int sw_, sh_, dw_, dh_;
  int whole_ = 0;  // a whole multiple on both axes: each source pixel to whole x whole
  bool scaled_ = false;
  std::vector<Tap> xs_, ys_;
  std::vector<int32_t> rows_;  // each source row at the output's width, 3 values a pixel, in kOne
};

// The show and the panel beside it in a picture of width x height RGB
// pixels: the show, at 4:3 and the full height, on the left, scaled sharply
// (each pixel blown up to whole pixels and its edges blended); the panel in
// the rest, at the largest scale that fits (whole pixels at 1920 x 1080 and
// 2560 x 1440 ...), centred, on black. The picture is kept from one Compose
// to the next, and only what changed since is made again: the show's rows
// that changed, the panel's sections that were redrawn.
class BesideComposer {
 public:
  BesideComposer(int width, int height);
  // width x height x 3 bytes.
  const uint8_t* Compose(const Picture& show, const XrayPanel& panel);

 private:
  int width_, height_, show_width_;
  XrayRect panel_at_;  // where the panel goes: empty when there is no room
  std::vector<uint8_t> rgb_;
  AreaScaler show_scaler_;
  std::optional<AreaScaler> panel_scaler_;
  bool composed_ = false;
  // What the picture holds: the show's serial, memory and DAC; the panel's serial.
  uint64_t show_serial_ = 0;
  std::array<uint8_t, kPicturePixels> show_pixels_{};
  std::array<uint8_t, kDacBytes> show_dac_{};
  uint64_t panel_serial_ = 0;
};

// BesideComposer's picture, once, into `rgb` (width x height x 3 bytes).
void ComposeBeside(const Picture& show, const XrayPanel& panel, int width, int height, uint8_t* rgb);

// The picture size of a 16:9 picture with the panel: 1920 x 1080.
constexpr int kXrayPictureWidth = 1920;
constexpr int kXrayPictureHeight = 1080;

}  // namespace viewer
