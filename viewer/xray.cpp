/*
 * Reads the running machine and show into a snapshot, draws that as a panel of text, bars and
 * small pictures, and sets the panel beside the show in one RGB image. ReadXray fills an
 * XrayState; XrayPanel::Draw compares it with the state drawn last, repaints what differs, lists
 * the rectangles it touched and steps its serial. BesideComposer::Compose goes by that serial and
 * those rectangles to put only changed rows through AreaScaler. Each stage keeps its last result,
 * so the pixels left alone have to be still there from the call before.
 */
#include "viewer/xray.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "driver/demo.h"
#include "viewer/show_run.h"
#include "viewer/xray_font.h"

namespace viewer {

namespace {

// ------------------------------------------------------------ the reading

constexpr uint32_t kCardAddressMask = platform::kGf1MemoryBytes - 1;

// The module's sample whose bytes (and the copy of its last byte the loader
// puts after them) hold card address `address`: its index + 1, or 0.
int SampleAt(const modplay::Module& m, uint32_t address) {
  // The first sample that fits wins. Both ends count: one at 1000 with 50 bytes holds 1000 to
  // 1050, the last being the copied byte. An empty sample is passed over, as its start address
  // alone would otherwise match.
  for (int i = 0; i < m.SampleCount && i < modplay::kMaxSamples; ++i) {
    const uint32_t start = m.SampleStart[static_cast<size_t>(i)];
    const uint32_t length = m.SampleLength[static_cast<size_t>(i)];
    if (length != 0 && address >= start && address <= start + length) return i + 1;
  }
  return 0;
}

// Samples count from 1, as SampleAt gives them; a number out of range gives an empty name. The
// name ends at its first zero byte or at the field's end, and a byte outside printable ASCII
// becomes a dot.
std::string SampleName(const modplay::Module& m, int sample) {
  if (sample < 1 || sample > modplay::kMaxSamples) return "";
  std::string name;
  for (char c : m.SampleName[static_cast<size_t>(sample - 1)]) {
    if (c == 0) break;
    name += c >= ' ' && c <= '~' ? c : '.';
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// The bytes a voice played in the retrace that ended, going back from its
// position at the step its frequency gives, over its loop where it loops:
// the wave as the sample holds it (the volume is shown beside it; at the
// card's logarithmic volumes most voices would draw as a flat line).
std::array<int8_t, kXrayScopePoints> Scope(const platform::Gf1& card, const platform::Gf1VoiceRegisters& v,
                                           uint32_t sample_start) {
  // All zero, which draws as a flat line: a stopped voice returns it as it is.
  std::array<int8_t, kXrayScopePoints> scope{};
  if (v.control & (platform::voicectl::kStopped | platform::voicectl::kStop)) return scope;
  const double rate = card.OutputRate();
  // The frequency is in 1024ths of a byte per output sample, so times the rate it is bytes a
  // second, and over the frame rate bytes a retrace. 1024 at 44100 Hz is 44100 bytes a second,
  // some 630 in a retrace at about 70 Hz.
  const double span = v.frequency / 1024.0 * rate * platform::kFrameRateDenominator / platform::kFrameRateNumerator;
  // Positions carry 9 bits of fraction: a raw 5120 is byte 10.
  const double position = v.position / 512.0;
  const double loop_start = v.loop_start / 512.0;
  const double loop_length = (v.end - v.loop_start) / 512.0;
  // A voice still before its loop's start has not gone round yet, so its way back leads to the
  // sample's start and not to the loop's end. A loop without length is refused, as the wrapping
  // below would never finish.
  const bool loops = (v.control & platform::voicectl::kLoop) && loop_length > 0 && position >= loop_start;
  const auto& memory = card.Memory();
  for (int k = 0; k < kXrayScopePoints; ++k) {
    // The oldest point comes first and the last one is the position itself.
    double a = position - span * (kXrayScopePoints - 1 - k) / kXrayScopePoints;
    // Going back past the loop's start comes in again at its end: in a loop from 100 to 150,
    // address 90 reads 140. Without a loop, the points from before the sample stay 0.
    if (loops) {
      while (a < loop_start) a += loop_length;
    } else if (a < sample_start) {
      continue;
    }
    // The address is not negative here, which the conversion to unsigned needs, and the mask keeps
    // the index within the card's memory.
    const auto byte = static_cast<int8_t>(memory[static_cast<uint32_t>(a) & kCardAddressMask]);
    // With -128 raised to -127 the wave reaches equally far up and down, and DrawVoice's division
    // by 127 keeps it inside its box.
    scope[static_cast<size_t>(k)] = std::max<int8_t>(byte, -127);
  }
  return scope;
}

// Whether the n bytes at a and at b are the same: eight at a time (the
// browser build's memcmp goes a byte at a time, and the pages are compared
// at every retrace).
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  // The copies into x and y allow pointers of any alignment. For n = 20, two words are compared
  // here and the last four bytes one by one below.
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x = 0, y = 0;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The sizes are compared before the bytes, since SameBytes reads that many from both. Two absent
// pages with no pixels are the same page.
bool SamePage(const XrayPage& p, const XrayPage& q) {
  return p.present == q.present && p.on_screen == q.on_screen && p.drawing == q.drawing &&
         p.pixels.size() == q.pixels.size() && SameBytes(p.pixels.data(), q.pixels.data(), p.pixels.size());
}

void ReadPages(const platform::Heap& heap, const screen::Screen& scr, XrayState* s) {
  for (int i = 0; i < kXrayPages; ++i) {
    XrayPage& page = s->pages[static_cast<size_t>(i)];
    // The show's page table counts from 1, so panel slot 0 is page 1. The scratch page follows the
    // counted ones: with a PageCount of 2 it is page 3.
    const int n = i + 1;
    const uint8_t* p = scr.PageTable[static_cast<size_t>(n)];
    // A page the show freed is no page (its table entry stays, and the
    // heap may have given its bytes to another block since).
    const bool held = (scr.PagesHeld && n <= scr.PageCount) || (scr.ScratchHeld && n == scr.PageCount + 1);
    // The pool is asked about the whole page, as all its bytes are read next. A page passed over
    // here stays as the new state had it.
    if (p == nullptr || !held || !heap.Pool().Holds(p, screen::kPageBytes)) continue;
    page.present = true;
    page.pixels.assign(p, p + screen::kPageBytes);
    // Told by content, so two pages with the same bytes can both be marked as the screen's. The
    // mark for drawing goes by address instead.
    page.on_screen = SameBytes(p, s->screen.data(), screen::kPageBytes);
    page.drawing = scr.CurrentPage == p;
  }
}

void ReadCard(const platform::Gf1& card, const modplay::Player* player, XrayState* s) {
  s->card = true;
  const uint8_t on = platform::kResetRun | platform::kResetDacEnable;
  // Both bits have to be set; with either one clear the panel shows the card as in reset.
  s->card_running = (card.ResetRegister() & on) == on;
  s->output_rate = card.OutputRate();
  s->active_voices = card.ActiveVoices();
  // Without a loaded module the list of voices stays empty, and DrawCard says that none is in use.
  if (player == nullptr || !player->ModLoaded) return;
  const modplay::Module& m = player->module;
  // Channel c is read from the card's voice c.
  for (int c = 0; c < m.ChannelCount && c < static_cast<int>(modplay::kMaxChannels); ++c) {
    XrayVoice v;
    v.voice = c;
    v.registers = card.VoiceRegisters(c);
    v.sample = SampleAt(m, (v.registers.position >> 9) & kCardAddressMask);
    if (v.sample != 0) {
      v.name = SampleName(m, v.sample);
      v.sample_start = m.SampleStart[static_cast<size_t>(v.sample - 1)];
      v.sample_length = m.SampleLength[static_cast<size_t>(v.sample - 1)];
    }
    // Bytes of the sample played each second: a frequency of 512 at 44100 Hz is 22050. The product
    // is taken in 64 bits so that it cannot overflow before the division.
    v.rate = static_cast<uint32_t>(uint64_t{v.registers.frequency} * s->output_rate / 1024);
    v.scope = Scope(card, v.registers, v.sample_start);
    s->voices.push_back(std::move(v));
  }
}

void ReadMusic(const modplay::Player& player, XrayState* s) {
  const modplay::Module& m = player.module;
  const modplay::Playback& pb = player.playback;
  // Returning before music is set leaves the section to a heading that says there is none.
  if (!player.ModLoaded || m.PatternData == nullptr) return;
  s->music = true;
  s->playing = player.ModPlaying;
  s->channels = m.ChannelCount;
  s->song_length = m.SongLength;
  s->speed = pb.Speed;
  s->master_volume = player.MasterVolume;
  if (player.Mode == modplay::PlayerMode::kProTracker) {
    s->bpm = pb.Bpm;
    // A BPM is 2/5 of a tick a second: 125 BPM is 50 ticks, or 50000 millihertz.
    s->tempo_millihertz = uint32_t{pb.Bpm} * 400;
  } else {
    // TempoStep: ticks a second x 2^32 / 1000; BPM: ticks a second x 2.5.
    s->tempo_millihertz = static_cast<uint32_t>((uint64_t{pb.TempoStep} * 1000000 + (1ull << 31)) >> 32);
    // The same relation backwards, rounded to the nearest: 50000 gives (250000 + 1000) / 2000 =
    // 125.
    s->bpm = static_cast<uint16_t>((s->tempo_millihertz * 5 + 1000) / 2000);
  }
  // The row playing is the one before RowPointer (which a pattern loop sets
  // to the row it goes back to, showing the row before that one).
  const uint32_t row_bytes = uint32_t{modplay::kCellBytes} * m.ChannelCount;
  // Before the first row there is none to show, and the unsigned subtraction below would wrap. The
  // row stays as the new state had it; DrawMusic takes a negative one for a song not yet at a row.
  if (pb.OrderPosition == 0 || pb.RowPointer < row_bytes) return;
  // With rows of 16 bytes and 64 rows a pattern, a RowPointer of 1056 gives index 65: pattern 1,
  // row 1.
  const uint32_t row_index = (pb.RowPointer - row_bytes) / row_bytes;
  s->order_position = static_cast<uint16_t>(pb.OrderPosition - 1);
  s->pattern = static_cast<uint16_t>(row_index / modplay::kRowsPerPattern);
  s->row = static_cast<int>(row_index % modplay::kRowsPerPattern);
  const uint32_t pattern_start = uint32_t{s->pattern} * modplay::kRowsPerPattern * row_bytes;
  for (uint32_t r = 0; r < modplay::kRowsPerPattern; ++r) {
    for (uint32_t c = 0; c < kXrayPatternChannels && c < m.ChannelCount; ++c) {
      const uint32_t at = pattern_start + r * row_bytes + c * modplay::kCellBytes;
      // A cell that would reach past the end of the pattern data stays empty.
      if (at + modplay::kCellBytes > m.PatternDataSize) continue;
      const uint8_t* cell = m.PatternData + at;
      // The sample number is split over two bytes, its high half above the period and its low half
      // above the effect. The bytes 11 AC 2C 40 (hex) are period 1AC (428, C-2), sample 12, effect
      // C and parameter 40.
      s->rows[r][c] = {.period = static_cast<uint16_t>(((cell[0] & 0x0F) << 8) | cell[1]),
                       .sample = static_cast<uint8_t>((cell[0] & 0xF0) | (cell[2] >> 4)),
                       .effect = static_cast<uint8_t>(cell[2] & 0x0F),
                       .param = cell[3]};
    }
  }
}

}  // namespace

// Takes everything in one call into a new state, so nothing is left over from an earlier reading.
// What the run does not have, a show or a card, is simply not filled in.
XrayState ReadXray(ShowRun& run) {
  XrayState s;
  platform::Machine& pc = run.Machine();
  s.retrace = pc.GraphicsFrame();
  if (const char* part = run.PartOnScreen()) s.part = part;
  s.timer_divisor = pc.pit().Divisor();
  s.key_waiting = pc.BiosPeekKey().has_value();
  const platform::Vga& vga = pc.vga();
  s.dac = vga.Dac();
  // This copy comes before ReadPages, which finds the pages on the screen by comparing them with
  // it.
  std::copy_n(vga.Memory().data(), kPicturePixels, s.screen.begin());
  const modplay::Player* player = run.HasDemo() ? &run.Demo().player : nullptr;
  if (run.HasDemo()) ReadPages(pc.heap(), run.Demo().screen, &s);
  if (const platform::Gf1* card = pc.gf1()) ReadCard(*card, player, &s);
  if (player != nullptr) ReadMusic(*player, &s);
  return s;
}

std::string XrayNoteName(uint16_t period) {
  if (period == 0) return "---";
  // ProTracker's periods of finetune 0, C-1 to B-3.
  static constexpr std::array<uint16_t, 36> kPeriods = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                                        428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                                        214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
  static constexpr std::array<const char*, 12> kNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                         "F#", "G-", "G#", "A-", "A#", "B-"};
  // The nearest note, for periods of other finetunes; none beyond a
  // semitone outside the three octaves.
  if (period > 907 || period < 107) return "???";
  // A period of 435 is 7 from 428 and 18 from 453, so it takes index 12: "C-" and the octave '1' +
  // 1, "C-2". Of two equally near, the strict comparison keeps the earlier, the lower note.
  size_t best = 0;
  for (size_t i = 1; i < kPeriods.size(); ++i)
    if (std::abs(int{kPeriods[i]} - period) < std::abs(int{kPeriods[best]} - period)) best = i;
  return std::string(kNames[best % 12]) + static_cast<char>('1' + best / 12);
}

// ------------------------------------------------------------ the drawing

namespace {

struct Colour {
  uint8_t r, g, b;
};

constexpr Colour kBack{14, 16, 22};
constexpr Colour kHeaderBack{36, 42, 58};
constexpr Colour kHeader{255, 196, 80};
constexpr Colour kText{206, 214, 224};
constexpr Colour kDim{112, 122, 140};
constexpr Colour kNote{244, 244, 244};
constexpr Colour kSampleColour{110, 200, 255};
constexpr Colour kEffect{255, 150, 96};
constexpr Colour kOnScreen{255, 220, 60};
constexpr Colour kDrawing{96, 170, 255};
constexpr Colour kGap{4, 5, 8};
constexpr Colour kBarBack{40, 46, 60};
constexpr Colour kBarSample{74, 84, 106};
constexpr Colour kBarLoop{64, 150, 96};
constexpr Colour kBarPosition{255, 255, 255};
constexpr Colour kScopeBack{24, 28, 38};
constexpr Colour kScopeAxis{48, 56, 72};
constexpr Colour kScope{120, 232, 144};
constexpr Colour kCurrentRow{54, 62, 90};

constexpr int kLine = kXrayCellHeight;
constexpr int kHeaderHeight = 11;

// The layout, in panel pixels.
constexpr int kMachineTop = 0;
constexpr XrayRect kRetraceLine{0, kMachineTop + 13, kXrayWidth, kXrayCellHeight};  // the retrace and the time
constexpr int kPicturesTop = 42;
// The grid is 16 x 6 + 1 = 97 pixels each way: x 2 to 98, left of kPagesX, and y 55 to 151, above
// kCardTop. The DAC can so be repainted without touching its neighbours.
constexpr int kDacX = 2, kDacY = kPicturesTop + 13, kDacCell = 6;
constexpr int kPagesX = 100;
constexpr int kCardTop = 162;
constexpr int kVoiceTop = kCardTop + 13;
// Two rows more than a wave's 25, which keeps the waves of neighbouring voices apart.
constexpr int kVoiceHeight = 27;
// The bar with its one-pixel margin spans x 1 to 170 and the wave starts at 176, so each can be
// repainted alone.
constexpr int kBarX = 2, kBarWidth = 168, kBarHeight = 5;
constexpr int kScopeX = 176, kScopeWidth = 62, kScopeHeight = 25;
// A tracker cell: note, sample and effect a pixel apart, the channels
// apart by a line.
constexpr int kCellAdvance = 56;
constexpr int kRowsX = 15;
constexpr int kSampleField = 3 * kXrayCellWidth + 1;
constexpr int kEffectField = kSampleField + 2 * kXrayCellWidth + 1;
constexpr Colour kSeparator{44, 50, 66};

struct Slot {
  int x, y;
};
// The slots must stand at least as far apart as PageArea is wide and high, since Draw may repaint
// one page while the others stay. The legend has the fourth place.
constexpr std::array<Slot, kXrayPages> kPageSlots = {
    {{104, kPicturesTop + 13}, {172, kPicturesTop + 13}, {104, kPicturesTop + 66}}};
constexpr Slot kLegend{172, kPicturesTop + 70};

// Text beyond 95 characters is cut off. The arguments go to snprintf as they are, so their types
// have to match the format exactly.
std::string Format(const char* format, auto... args) {
  char text[96];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Draws into the panel's RGBA buffer, which it only refers to: a Canvas lives no longer than the
// drawing call that makes it. Everything is clipped to the panel, so callers may draw over its
// edges.
class Canvas {
 public:
  explicit Canvas(std::vector<uint8_t>& rgba) : rgba_(rgba) {}
  // A row of pixels at a time, each its 4 bytes in one store (the
  // sections are filled whole at every retrace they change).
  void Fill(int x, int y, int w, int h, Colour c) {
    // A box from x = -3, 10 wide, is cut to 0 up to 7. One that is empty, has a negative size or
    // lies wholly outside ends at the return below.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, kXrayWidth), y1 = std::min(y + h, kXrayHeight);
    if (x1 <= x0 || y1 <= y0) return;
    // Copied as bytes both into the word and out of it, so memory holds red, green, blue, 255
    // whatever the machine's byte order.
    const std::array<uint8_t, 4> pixel = {c.r, c.g, c.b, 255};
    uint32_t word = 0;
    std::memcpy(&word, pixel.data(), sizeof word);
    for (int yy = y0; yy < y1; ++yy) {
      uint8_t* p = &rgba_[(static_cast<size_t>(yy) * kXrayWidth + static_cast<size_t>(x0)) * 4];
      for (int n = x1 - x0; n > 0; --n, p += 4) std::memcpy(p, &word, sizeof word);
    }
  }
  void Put(int x, int y, Colour c) {
    if (x < 0 || y < 0 || x >= kXrayWidth || y >= kXrayHeight) return;
    uint8_t* p = &rgba_[(static_cast<size_t>(y) * kXrayWidth + static_cast<size_t>(x)) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = 255;
  }
  // The text from (x, y), the top of its cell; the x after it.
  int Text(int x, int y, std::string_view text, Colour c) {
    // Only the glyphs' own pixels are set, one row below the cell's top. What lies behind them
    // stays, so a caller redrawing text has to fill its background first.
    for (char ch : text) {
      for (int gx = 0; gx < kXrayGlyphWidth; ++gx)
        for (int gy = 0; gy < kXrayGlyphHeight; ++gy)
          if (XrayGlyphPixel(ch, gx, gy)) Put(x + gx, y + 1 + gy, c);
      x += kXrayCellWidth;
    }
    return x;
  }
  // A section's title strip across [x, x + w).
  void Header(int x, int y, int w, std::string_view title) {
    Fill(x, y, w, kHeaderHeight, kHeaderBack);
    Text(x + 2, y + 1, title, kHeader);
  }

 private:
  std::vector<uint8_t>& rgba_;
};

Colour DacColour(const std::array<uint8_t, kDacBytes>& dac, int index) {
  const size_t i = static_cast<size_t>(index) * 3;
  return {DacTo8Bit(dac[i]), DacTo8Bit(dac[i + 1]), DacTo8Bit(dac[i + 2])};
}

// With the DAC and the pages, these three comparisons decide what Draw repaints. A new field that
// is drawn has to be compared in the one for its section, or the panel would go on showing its old
// value.
bool MachineEqual(const XrayState& a, const XrayState& b) {
  return a.retrace == b.retrace && a.part == b.part && a.timer_divisor == b.timer_divisor &&
         a.key_waiting == b.key_waiting;
}
bool CardEqual(const XrayState& a, const XrayState& b) {
  return a.card == b.card && a.card_running == b.card_running && a.output_rate == b.output_rate &&
         a.active_voices == b.active_voices && a.voices == b.voices;
}
bool MusicEqual(const XrayState& a, const XrayState& b) {
  return a.music == b.music && a.playing == b.playing && a.channels == b.channels &&
         a.order_position == b.order_position && a.song_length == b.song_length && a.pattern == b.pattern &&
         a.row == b.row && a.speed == b.speed && a.tempo_millihertz == b.tempo_millihertz && a.bpm == b.bpm &&
         a.master_volume == b.master_volume && a.rows == b.rows;
}

}  // namespace

// The buffer is opaque background from the start, so it can be shown before the first Draw.
XrayPanel::XrayPanel() : rgba_(static_cast<size_t>(kXrayWidth) * kXrayHeight * 4) {
  Canvas(rgba_).Fill(0, 0, kXrayWidth, kXrayHeight, kBack);
}

// Where the card's section ends and the music's begins: 175 + 4 x 27 = 283 for four voices. With
// no voice there is still room for the line that says so.
int XrayPanel::CardBottom(const XrayState& s) const {
  const int voices = static_cast<int>(s.voices.size());
  return voices == 0 ? kVoiceTop + kLine + 2 : kVoiceTop + voices * kVoiceHeight;
}

// Copied because the other Draw keeps the state as last_.
bool XrayPanel::Draw(const XrayState& s) {
  XrayState copy = s;
  return Draw(std::move(copy));
}

// Works in four steps: finds what differs from last_, paints it, lists its rectangles, and only
// then takes s as the new last_. The result is false when nothing changed, and then the serial
// stays too.
bool XrayPanel::Draw(XrayState&& s) {
  redrawn_ = 0;
  if (!drawn_ || !MachineEqual(s, last_)) redrawn_ |= kMachine;
  if (!drawn_ || s.dac != last_.dac) redrawn_ |= kDac;
  // New colours change every page's picture; else only the pages that
  // changed are drawn again.
  uint32_t pages = 0;
  for (size_t i = 0; i < s.pages.size(); ++i)
    if (!drawn_ || s.dac != last_.dac || !SamePage(s.pages[i], last_.pages[i])) pages |= 1u << i;
  if (pages != 0) redrawn_ |= kPages;
  // The voices' count moves the music's place: both are drawn again.
  const bool moved = !drawn_ || s.voices.size() != last_.voices.size();
  // Of the card, when only where the voices are and what they played
  // changed, only their bars and waves.
  std::vector<std::pair<int, uint32_t>> voice_parts;
  const bool card_changed = moved || !CardEqual(s, last_);
  // True when the card's title and the number of voices stand as drawn, so that voices can be
  // repainted one by one.
  const bool card_head_same = !moved && s.card == last_.card && s.card_running == last_.card_running &&
                              s.output_rate == last_.output_rate && s.active_voices == last_.active_voices;
  if (card_changed && card_head_same) {
    // The lists have the same length here, since a changed count sets moved; last_.voices[i] is
    // there for every i.
    for (size_t i = 0; i < s.voices.size(); ++i) {
      const XrayVoice &now = s.voices[i], &was = last_.voices[i];
      if (now == was) continue;
      // The new voice with its old position and wave put back: if that equals the old one, nothing
      // else changed and the bar or the wave is enough. Any other difference repaints the whole
      // voice.
      XrayVoice moved_only = now;
      moved_only.registers.position = was.registers.position;
      moved_only.scope = was.scope;
      uint32_t parts = kWholeVoice;
      if (moved_only == was)
        parts = (now.registers.position != was.registers.position ? kVoiceBar : 0u) |
                (now.scope != was.scope ? kVoiceScope : 0u);
      voice_parts.emplace_back(static_cast<int>(i), parts);
    }
  }
  if (card_changed) redrawn_ |= kCard;
  // Of the machine, when only the retrace changed, only its line.
  const bool retrace_only = drawn_ && (redrawn_ & kMachine) && s.part == last_.part &&
                            s.timer_divisor == last_.timer_divisor && s.key_waiting == last_.key_waiting;
  if (moved || !MusicEqual(s, last_)) redrawn_ |= kMusic;
  if ((redrawn_ & kMachine) && retrace_only) {
    DrawRetrace(s);
  } else if (redrawn_ & kMachine) {
    DrawMachine(s);
  }
  if (redrawn_ & kDac) DrawDac(s);
  // With three pages this is mask 7. Only DrawPages paints the heading and the legend; the first
  // Draw sets every page's bit, so both are there before a page is ever drawn alone.
  const bool all_pages = pages == (1u << kXrayPages) - 1;
  if (all_pages) {
    DrawPages(s);
  } else {
    for (int i = 0; i < kXrayPages; ++i)
      if (pages & (1u << i)) DrawPage(s, i, &last_.pages[static_cast<size_t>(i)]);
  }
  if ((redrawn_ & kCard) && card_head_same) {
    for (const auto& [voice, parts] : voice_parts) DrawVoice(s.voices[static_cast<size_t>(voice)], voice, parts);
  } else if (redrawn_ & kCard) {
    DrawCard(s);
  }
  if (redrawn_ & kMusic) DrawMusic(s);
  redrawn_rects_.clear();
  const int card_bottom = CardBottom(s);
  // In the order of the section bits: area i is listed when bit i of redrawn_ is set, so the two
  // orders have to be changed together.
  const std::array<XrayRect, 5> areas = {{{0, kMachineTop, kXrayWidth, kPicturesTop - kMachineTop},
                                          {0, kPicturesTop, kPagesX, kCardTop - kPicturesTop},
                                          {kPagesX, kPicturesTop, kXrayWidth - kPagesX, kCardTop - kPicturesTop},
                                          {0, kCardTop, kXrayWidth, card_bottom - kCardTop},
                                          {0, card_bottom, kXrayWidth, kXrayHeight - card_bottom}}};
  for (size_t i = 0; i < areas.size(); ++i) {
    if (!(redrawn_ & (1u << i))) continue;
    if (i == 0 && retrace_only) {
      redrawn_rects_.push_back(kRetraceLine);
      continue;
    }
    if (i == 2 && !all_pages) {
      for (int p = 0; p < kXrayPages; ++p)
        if (pages & (1u << p)) redrawn_rects_.push_back(PageArea(p));
      continue;
    }
    if (i == 3 && card_head_same) {
      for (const auto& [voice, parts] : voice_parts) {
        if (parts == kWholeVoice) {
          redrawn_rects_.push_back(VoiceArea(voice, parts));
          continue;
        }
        // One part a call: given both bits at once, VoiceArea would return the whole band.
        for (uint32_t part : {kVoiceBar, kVoiceScope})
          if (parts & part) redrawn_rects_.push_back(VoiceArea(voice, part));
      }
      continue;
    }
    redrawn_rects_.push_back(areas[i]);
  }
  // Not earlier, as the comparisons above and DrawPage's row by row need the old state.
  last_ = std::move(s);
  drawn_ = true;
  // Exactly one step for each Draw that changed something. Compose counts on it to tell whether
  // the rectangles listed are all that it has missed.
  if (redrawn_ != 0) ++serial_;
  return redrawn_ != 0;
}

void XrayPanel::DrawMachine(const XrayState& s) {
  Canvas c(rgba_);
  c.Fill(0, kMachineTop, kXrayWidth, kPicturesTop - kMachineTop, kBack);
  c.Header(0, kMachineTop, kXrayWidth, "MACHINE");
  DrawRetrace(s);
  int y = kRetraceLine.y + kLine;
  int x = c.Text(2, y, "part    ", kDim);
  c.Text(x, y, s.part.empty() ? "-" : s.part, kText);
  y += kLine;
  x = c.Text(2, y, "timer   ", kDim);
  // A divisor of 11932 shows as 100.00 Hz.
  const double hz = static_cast<double>(platform::kPitHz) / s.timer_divisor;
  x = c.Text(x, y, Format("%.2f Hz", hz), kText);
  x = c.Text(x + kXrayCellWidth * 2, y, "key ", kDim);
  c.Text(x, y, s.key_waiting ? "waiting" : "none", s.key_waiting ? kOnScreen : kText);
}

void XrayPanel::DrawRetrace(const XrayState& s) {
  Canvas c(rgba_);
  c.Fill(kRetraceLine.x, kRetraceLine.y, kRetraceLine.w, kRetraceLine.h, kBack);
  // A negative count, with no graphics frame yet, shows as 0.
  const int64_t retrace = std::max<int64_t>(s.retrace, 0);
  // The time since the graphics mode began, at the VGA's frame rate.
  const int64_t centis = retrace * platform::kFrameRateDenominator * 100 / platform::kFrameRateNumerator;
  const int y = kRetraceLine.y;
  int x = c.Text(2, y, "retrace ", kDim);
  // Padded to seven places, so that the time stays in its column as the count grows.
  x = c.Text(x, y, Format("%-7lld", static_cast<long long>(retrace)), kText);
  x = c.Text(x, y, "time ", kDim);
  // 6543 hundredths are 6543 / 6000 = 1 minute, 65 % 60 = 5 seconds and 43: "1:05.43".
  c.Text(x, y,
         Format("%lld:%02lld.%02lld", static_cast<long long>(centis / 6000), static_cast<long long>(centis / 100 % 60),
                static_cast<long long>(centis % 100)),
         kText);
}

void XrayPanel::DrawDac(const XrayState& s) {
  Canvas c(rgba_);
  c.Fill(0, kPicturesTop, kPagesX, kCardTop - kPicturesTop, kBack);
  c.Header(0, kPicturesTop, kPagesX - 2, "DAC");
  // The whole grid in the gap's colour first; each cell is then filled a pixel smaller than its
  // step, which leaves the lines between them.
  c.Fill(kDacX, kDacY, 16 * kDacCell + 1, 16 * kDacCell + 1, kGap);
  for (int i = 0; i < 256; ++i)
    c.Fill(kDacX + 1 + (i % 16) * kDacCell, kDacY + 1 + (i / 16) * kDacCell, kDacCell - 1, kDacCell - 1,
           DacColour(s.dac, i));
}

XrayRect XrayPanel::PageArea(int i) {
  // The page's name and marks, and its picture in its frame.
  const Slot slot = kPageSlots[static_cast<size_t>(i)];
  return {slot.x - 1, slot.y, kXrayThumbWidth + 4, 9 + kXrayThumbHeight + 3};
}

// Given the page as last drawn, repaints only what changed of it; null paints it all. The old page
// may be given only while the DAC is the same: new colours set every page's bit in Draw, which
// then goes through DrawPages and its null.
void XrayPanel::DrawPage(const XrayState& s, int i, const XrayPage* was) {
  Canvas c(rgba_);
  constexpr int kStep = screen::kPageWidth / kXrayThumbWidth;  // 5
  const XrayPage& page = s.pages[static_cast<size_t>(i)];
  const Slot slot = kPageSlots[static_cast<size_t>(i)];
  // Drawn over the page's picture as it was, of the same colours: only its
  // rows whose pixels changed.
  const bool over = was && was->present && page.present && was->on_screen == page.on_screen &&
                    was->drawing == page.drawing && was->pixels.size() == page.pixels.size();
  if (!over) {
    const XrayRect area = PageArea(i);
    c.Fill(area.x, area.y, area.w, area.h, kBack);
    int x = c.Text(slot.x, slot.y, Format("P%d", i + 1), kText);
    if (page.on_screen) x = c.Text(x + kXrayCellWidth, slot.y, "=SCR", kOnScreen);
    if (page.drawing) c.Text(x + kXrayCellWidth, slot.y, "DRW", kDrawing);
    // A page that is both on the screen and drawn to has the screen's frame.
    const Colour frame = page.on_screen ? kOnScreen : page.drawing ? kDrawing : kBarSample;
    c.Fill(slot.x - 1, slot.y + 9, kXrayThumbWidth + 2, kXrayThumbHeight + 2, frame);
    c.Fill(slot.x, slot.y + 10, kXrayThumbWidth, kXrayThumbHeight, kGap);
  }
  if (!page.present) {
    c.Text(slot.x + 20, slot.y + 26, "none", kDim);
    return;
  }
  // The colours with red, green and blue 16 bits apart: the sum of 25 of
  // them adds up each in its own 16 bits.
  std::array<uint64_t, 256> colours;
  // Each sum is at most 25 x 255 = 6375, far below 65536, so no colour carries into the next.
  for (int k = 0; k < 256; ++k) {
    const Colour p = DacColour(s.dac, k);
    colours[static_cast<size_t>(k)] = uint64_t{p.r} | uint64_t{p.g} << 16 | uint64_t{p.b} << 32;
  }
  // Each pixel the mean colour of the 5 x 5 it stands for.
  std::array<uint64_t, kXrayThumbWidth> sums;
  constexpr size_t kBand = static_cast<size_t>(kStep) * screen::kPageWidth;
  for (int ty = 0; ty < kXrayThumbHeight; ++ty) {
    const size_t band = static_cast<size_t>(ty) * kBand;
    // The test of over comes first: only then is there an old page, with as many pixels. A band is
    // the five page rows behind one row of the small picture.
    if (over && SameBytes(&page.pixels[band], &was->pixels[band], kBand)) continue;
    sums.fill(0);
    for (int dy = 0; dy < kStep; ++dy) {
      const uint8_t* row = &page.pixels[static_cast<size_t>(ty * kStep + dy) * screen::kPageWidth];
      for (int tx = 0; tx < kXrayThumbWidth; ++tx, row += kStep)
        sums[static_cast<size_t>(tx)] +=
            colours[row[0]] + colours[row[1]] + colours[row[2]] + colours[row[3]] + colours[row[4]];
    }
    constexpr uint64_t kArea = kStep * kStep;
    for (int tx = 0; tx < kXrayThumbWidth; ++tx) {
      // The three sums are taken apart and divided by 25, rounding down: ten pixels of red 255 and
      // fifteen of 0 give 2550 / 25 = 102.
      const uint64_t sum = sums[static_cast<size_t>(tx)];
      c.Put(slot.x + tx, slot.y + 10 + ty,
            {static_cast<uint8_t>((sum & 0xFFFF) / kArea), static_cast<uint8_t>((sum >> 16 & 0xFFFF) / kArea),
             static_cast<uint8_t>((sum >> 32 & 0xFFFF) / kArea)});
    }
  }
}

void XrayPanel::DrawPages(const XrayState& s) {
  Canvas c(rgba_);
  c.Fill(kPagesX, kPicturesTop, kXrayWidth - kPagesX, kCardTop - kPicturesTop, kBack);
  c.Header(kPagesX, kPicturesTop, kXrayWidth - kPagesX, "PAGES");
  for (int i = 0; i < kXrayPages; ++i) DrawPage(s, i, nullptr);
  const int y = kLegend.y;
  // The inner call returns the x after its text, where the outer one goes on in another colour.
  c.Text(c.Text(kLegend.x, y, "=SCR", kOnScreen), y, " the", kDim);
  c.Text(kLegend.x, y + kLine, "screen's", kDim);
  c.Text(c.Text(kLegend.x, y + 2 * kLine + 3, "DRW", kDrawing), y + 2 * kLine + 3, " drawn", kDim);
  c.Text(kLegend.x, y + 3 * kLine + 3, "to now", kDim);
}

void XrayPanel::DrawCard(const XrayState& s) {
  Canvas c(rgba_);
  // Filled down to CardBottom exactly, where DrawMusic starts to fill, so neither section paints
  // over the other.
  c.Fill(0, kCardTop, kXrayWidth, CardBottom(s) - kCardTop, kBack);
  std::string title = "CARD";
  if (!s.card)
    title += "  none";
  else if (!s.card_running)
    title += Format("  in reset  %d voices", s.active_voices);
  else
    title += Format("  %u Hz  %d voices", s.output_rate, s.active_voices);
  c.Header(0, kCardTop, kXrayWidth, title);
  if (s.voices.empty()) {
    c.Text(2, kVoiceTop, "no voice in use", kDim);
    return;
  }
  for (size_t i = 0; i < s.voices.size(); ++i) DrawVoice(s.voices[i], static_cast<int>(i), kWholeVoice);
}

// Each rectangle has to hold everything DrawVoice paints for that part, since Compose carries over
// only the rows of the rectangles listed.
XrayRect XrayPanel::VoiceArea(int i, uint32_t parts) {
  const int y = kVoiceTop + i * kVoiceHeight;
  if (parts == kVoiceBar) return {kBarX - 1, y + 9, kBarWidth + 2, kBarHeight + 2};
  if (parts == kVoiceScope) return {kScopeX, y, kScopeWidth, kScopeHeight};
  return {0, y, kXrayWidth, kVoiceHeight};
}

// Paints the parts asked for. The texts belong to a whole voice alone, which clears its band
// first; the bar and the wave clear their own boxes, so they can be drawn over an older picture.
void XrayPanel::DrawVoice(const XrayVoice& v, int i, uint32_t parts) {
  Canvas c(rgba_);
  const platform::Gf1VoiceRegisters& r = v.registers;
  const int y = kVoiceTop + i * kVoiceHeight;
  const bool stopped = r.control & (platform::voicectl::kStopped | platform::voicectl::kStop);
  if (parts == kWholeVoice) c.Fill(0, y, kXrayWidth, kVoiceHeight, kBack);
  if (parts == kWholeVoice) {
    int x = c.Text(2, y, Format("%d ", v.voice), kDim);
    if (v.sample == 0) {
      c.Text(x, y, "--", kDim);
    } else {
      x = c.Text(x, y, Format("%02X ", v.sample), kSampleColour);
      c.Text(x, y, v.name.substr(0, 24), kText);
    }
  }
  if (parts & kVoiceBar) {
    const XrayRect bar = VoiceArea(i, kVoiceBar);
    c.Fill(bar.x, bar.y, bar.w, bar.h, kBack);
    // The bar: the sample's bytes, its loop, where the voice is.
    const uint32_t position = r.position >> 9;
    uint32_t lo = v.sample_start, hi = v.sample_start + v.sample_length;
    // With no known sample the bar spans the voice's loop registers, widened where needed to take
    // in the position.
    if (v.sample == 0) {
      lo = std::min(r.loop_start >> 9, position);
      hi = std::max(r.end >> 9, position);
    }
    // Maps a card address to a pixel of the bar, clamped to its ends: in a sample from 1000 to
    // 2000, address 1500 is at 2 + 500 x 167 / 1000 = 85. An empty range gives the left end, as it
    // would divide by zero.
    const auto at = [&](uint32_t address) {
      if (hi <= lo) return kBarX;
      const uint32_t a = std::clamp(address, lo, hi);
      return kBarX + static_cast<int>(int64_t{a - lo} * (kBarWidth - 1) / (hi - lo));
    };
    const int by = y + 10;
    c.Fill(kBarX, by, kBarWidth, kBarHeight, v.sample != 0 ? kBarSample : kBarBack);
    if (r.control & platform::voicectl::kLoop) {
      const int l0 = at(r.loop_start >> 9), l1 = at(r.end >> 9);
      // At least one pixel wide, so a very short loop is still seen.
      c.Fill(l0, by + 1, std::max(l1 - l0, 1), kBarHeight - 2, kBarLoop);
    }
    // Drawn last, over the loop, and a pixel taller than the bar above and below, which is why the
    // bar's rectangle has a margin.
    c.Fill(at(position) - 1, by - 1, 2, kBarHeight + 2, stopped ? kDim : kBarPosition);
  }
  if (parts == kWholeVoice) {
    int x = c.Text(2, y + 17, "vol ", kDim);
    x = c.Text(x, y + 17, Format("%03X", r.volume), kText);
    x = c.Text(x, y + 17, " pan ", kDim);
    x = c.Text(x, y + 17, Format("%-2d", r.pan), kText);
    x = c.Text(x + kXrayCellWidth, y + 17, Format("%5u", v.rate), kText);
    x = c.Text(x, y + 17, " Hz", kDim);
    if (stopped) c.Text(x + kXrayCellWidth, y + 17, "off", kDim);
  }
  if (parts & kVoiceScope) {
    // The wave of the last retrace.
    c.Fill(kScopeX, y, kScopeWidth, kScopeHeight, kScopeBack);
    const int mid = y + kScopeHeight / 2;
    c.Fill(kScopeX, mid, kScopeWidth, 1, kScopeAxis);
    int previous = mid;
    for (int k = 0; k < kXrayScopePoints; ++k) {
      // Half the box is 12 rows, so 127 goes 12 rows above the axis and -127 as many below:
      // exactly the 25 rows.
      const int py = mid - v.scope[static_cast<size_t>(k)] * (kScopeHeight / 2) / 127;
      // Each column runs from the previous point to this one, so a steep wave has no gaps. The
      // first point has none before it and stands alone.
      const int top = k == 0 ? py : std::min(py, previous), bottom = k == 0 ? py : std::max(py, previous);
      c.Fill(kScopeX + 1 + k, top, 1, bottom - top + 1, kScope);
      previous = py;
    }
  }
}

void XrayPanel::DrawMusic(const XrayState& s) {
  Canvas c(rgba_);
  // The fill starts two rows higher than the heading, which leaves a gap below the voices.
  const int top = CardBottom(s) + 2;
  c.Fill(0, top - 2, kXrayWidth, kXrayHeight - top + 2, kBack);
  if (!s.music) {
    c.Header(0, top, kXrayWidth, "MUSIC  none");
    return;
  }
  std::string title = "MUSIC";
  if (s.row < 0)
    title += s.playing ? "  starting" : "  stopped";
  else
    title += Format("  pos %02u/%02u  pat %02u  row %02d", s.order_position, s.song_length, s.pattern, s.row);
  c.Header(0, top, kXrayWidth, title);
  int y = top + 13;
  int x = c.Text(2, y, "speed ", kDim);
  x = c.Text(x, y, Format("%-2u", s.speed), kText);
  x = c.Text(x, y, " tempo ", kDim);
  x = c.Text(x, y, Format("%u", s.bpm), kText);
  // Hundredths are cut, not rounded: 49928 shows as 49.92 Hz.
  x = c.Text(x, y, Format(" (%u.%02u Hz)", s.tempo_millihertz / 1000, s.tempo_millihertz % 1000 / 10), kDim);
  x = c.Text(x, y, " vol ", kDim);
  c.Text(x, y, Format("%u", s.master_volume), kText);
  y += kLine + 1;
  const int shown = std::min<int>(s.channels, kXrayPatternChannels);
  for (int ch = 0; ch < shown; ++ch)
    c.Text(kRowsX + 3 * kXrayCellWidth + ch * kCellAdvance, y, Format("%d", ch + 1), kDim);
  if (s.channels > kXrayPatternChannels)
    c.Text(kXrayWidth - 2 - 8 * kXrayCellWidth, y, Format("1-%d of %u", shown, s.channels), kDim);
  y += kLine;
  // The rows around the one playing, that one in the middle.
  const int count = (kXrayHeight - y) / kLine;
  for (int ch = 0; ch < shown; ++ch) c.Fill(kRowsX - 3 + ch * kCellAdvance, y, 1, count * kLine, kSeparator);
  // With 9 lines and row 10 playing, the first is row 6 and row 10 comes fifth, in the middle.
  const int first = s.row - count / 2;
  for (int i = 0; i < count; ++i, y += kLine) {
    const int row = first + i;
    // A line before the pattern's first row or after its last stays blank, and y still moves on,
    // so the row playing keeps its place.
    if (s.row < 0 || row < 0 || row >= modplay::kRowsPerPattern) continue;
    const bool current = row == s.row;
    if (current) c.Fill(0, y, kXrayWidth, kLine, kCurrentRow);
    c.Text(1, y, Format("%02d", row), current ? kHeader : kDim);
    for (int ch = 0; ch < shown; ++ch) {
      const XrayCell& cell = s.rows[static_cast<size_t>(row)][static_cast<size_t>(ch)];
      const int cx = kRowsX + ch * kCellAdvance;
      c.Text(cx, y, XrayNoteName(cell.period), cell.period != 0 ? kNote : kDim);
      c.Text(cx + kSampleField, y, cell.sample != 0 ? Format("%02X", cell.sample) : "..",
             cell.sample != 0 ? kSampleColour : kDim);
      // Effect 0 with a parameter is an arpeggio in MOD files, so only 000 counts as no effect.
      const bool effect = cell.effect != 0 || cell.param != 0;
      c.Text(cx + kEffectField, y, effect ? Format("%X%02X", cell.effect, cell.param) : "...", effect ? kEffect : kDim);
    }
  }
}

// ------------------------------------------------------------ the picture

std::vector<AreaScaler::Tap> AreaScaler::Taps(int source, int output) {
  // For every output pixel, the source pixels it covers and their weights. Three are enough as
  // long as step is at most 2, since a stretch that long touches no more than three pixels.
  std::vector<Tap> taps(static_cast<size_t>(std::max(output, 0)));
  const double step = static_cast<double>(source) / output;
  for (int o = 0; o < output; ++o) {
    // The stretch of the source under output pixel o: from 320 to 480 the step is 2/3, and pixel 1
    // covers 0.67 to 1.33, half of it in source pixel 0 and half in 1.
    const double a = o * step, b = (o + 1) * step;
    Tap& t = taps[static_cast<size_t>(o)];
    const int first = std::min(static_cast<int>(a), source - 1);
    // Each weight the share of the output pixel a source pixel covers, in
    // kOne; the largest takes what rounding left, so that they add up to
    // kOne and a flat colour stays what it is.
    int32_t sum = 0;
    size_t largest = 0;
    for (size_t k = 0; k < 3; ++k) {
      const int i = first + static_cast<int>(k);
      // An index past the edge is held at the last pixel, so Scale can read all three without a
      // test; its weight is 0.
      t.index[k] = std::min(i, source - 1);
      const double cover = i < source ? std::min(b, i + 1.0) - std::max(a, static_cast<double>(i)) : 0;
      t.weight[k] = cover > 0 ? static_cast<int32_t>(std::lround(cover / step * kOne)) : 0;
      sum += t.weight[k];
      if (t.weight[k] > t.weight[largest]) largest = k;
    }
    // With kOne at 2048, three weights of a third round to 683 each, 2049 in all, so one of them
    // goes down to 682.
    t.weight[largest] += kOne - sum;
  }
  return taps;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the source's size, then the output's, each width first
AreaScaler::AreaScaler(int source_width, int source_height, int width, int height)
    : sw_(source_width), sh_(source_height), dw_(std::max(width, 0)), dh_(std::max(height, 0)) {
  // Plain copying needs the same whole factor both ways: 320 x 200 to 960 x 600 is 3, while 1600 x
  // 1200 would be 5 across and 6 down and goes through the taps. The taps and rows_ stay empty
  // when copying.
  if (dw_ % sw_ == 0 && dh_ % sh_ == 0 && dw_ / sw_ == dh_ / sh_ && dw_ > 0) {
    whole_ = dw_ / sw_;
    return;
  }
  xs_ = Taps(sw_, dw_);
  ys_ = Taps(sh_, dh_);
  // Every source row at the output's width, kept between calls: an output row that mixes changed
  // and unchanged source rows finds the unchanged ones here.
  rows_.resize(static_cast<size_t>(sh_) * dw_ * 3);
}

// Brings source rows first up to end into dst. Both src and dst point to the top of whole images,
// and dst has to be the buffer of the earlier calls, as rows not affected are left as they are.
// Only the first three of a pixel's bytes are used.
void AreaScaler::Scale(const uint8_t* src, int bytes, int first, int end, uint8_t* dst, size_t stride) {
  if (dw_ == 0 || dh_ == 0) return;
  // The first call takes all rows whatever was asked, since neither rows_ nor dst holds anything
  // yet.
  if (!scaled_) {
    first = 0;
    end = sh_;
  }
  scaled_ = true;
  first = std::max(first, 0);
  end = std::min(end, sh_);
  if (first >= end) return;
  const size_t sbytes = static_cast<size_t>(bytes);
  if (whole_ > 0) {
    // Each source row's pixels copied whole_ times, then the row whole_ times.
    const size_t k = static_cast<size_t>(whole_), out_bytes = static_cast<size_t>(dw_) * 3;
    for (int y = first; y < end; ++y) {
      const uint8_t* in = src + static_cast<size_t>(y) * sw_ * sbytes;
      uint8_t* out = dst + static_cast<size_t>(y) * k * stride;
      for (int x = 0; x < sw_; ++x)
        for (size_t j = 0; j < k; ++j) std::memcpy(out + (static_cast<size_t>(x) * k + j) * 3, in + x * sbytes, 3);
      // The first output row is finished by now and is copied to the k - 1 below it.
      for (size_t j = 1; j < k; ++j) std::memcpy(out + j * stride, out, out_bytes);
    }
    return;
  }
  // The source rows that changed, at the output's width.
  for (int y = first; y < end; ++y) {
    const uint8_t* in = src + static_cast<size_t>(y) * sw_ * sbytes;
    int32_t* out = &rows_[static_cast<size_t>(y) * dw_ * 3];
    for (int x = 0; x < dw_; ++x) {
      const Tap& t = xs_[static_cast<size_t>(x)];
      const uint8_t* p0 = in + t.index[0] * sbytes;
      const uint8_t* p1 = in + t.index[1] * sbytes;
      const uint8_t* p2 = in + t.index[2] * sbytes;
      for (int c = 0; c < 3; ++c) out[x * 3 + c] = t.weight[0] * p0[c] + t.weight[1] * p1[c] + t.weight[2] * p2[c];
    }
  }
  // The output rows that take any of them (the taps go down the rows).
  const size_t n = static_cast<size_t>(dw_) * 3;
  // Half a unit, so that the shift rounds to the nearest. The weights of both passes add up to
  // kOne, so a sum is at most 255 x 2^22 plus this, about 1.07 billion, which fits an int32_t.
  constexpr int32_t kHalf = kOne * kOne / 2;
  for (int o = 0; o < dh_; ++o) {
    const Tap& t = ys_[static_cast<size_t>(o)];
    // The indices never go down as o grows, so once one starts at or past end, no later row is
    // affected.
    if (t.index[0] >= end) break;
    if (t.index[2] < first) continue;
    // At the bottom edge these may be the same row, which __restrict allows because they are only
    // read.
    const int32_t* __restrict a = &rows_[static_cast<size_t>(t.index[0]) * n];
    const int32_t* __restrict b = &rows_[static_cast<size_t>(t.index[1]) * n];
    const int32_t* __restrict c = &rows_[static_cast<size_t>(t.index[2]) * n];
    uint8_t* __restrict out = dst + static_cast<size_t>(o) * stride;
    const int32_t wa = t.weight[0], wb = t.weight[1], wc = t.weight[2];
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((a[i] * wa + b[i] * wb + c[i] * wc + kHalf) >> 22);
  }
}

namespace {

// Where the panel goes in a room of room_w x room_h: at whole pixels where
// they fit, else as large as fits; centred.
XrayRect PanelPlace(int room_w, int room_h) {
  // No room gives an empty rectangle, and the composer then makes no scaler for the panel.
  if (room_w <= 0 || room_h <= 0) return {};
  int pw = 0, ph = 0;
  if (const int k = std::min(room_w / kXrayWidth, room_h / kXrayHeight); k >= 1) {
    pw = k * kXrayWidth;
    ph = k * kXrayHeight;
  } else if (room_w * kXrayHeight < room_h * kXrayWidth) {
    pw = room_w;
    ph = room_w * kXrayHeight / kXrayWidth;
  } else {
    ph = room_h;
    pw = room_h * kXrayWidth / kXrayHeight;
  }
  // An odd pixel left over goes to the right or the bottom.
  return {(room_w - pw) / 2, (room_h - ph) / 2, pw, ph};
}

}  // namespace

// The show gets the full height at 4:3, its width rounded to the nearest (600 gives 2401 / 3 =
// 800) and no more than the image has; the panel gets the room to its right. Pixels that neither
// covers keep the zeros rgb_ starts with, black.
BesideComposer::BesideComposer(int width, int height)
    : width_(width),
      height_(height),
      show_width_(std::min(width, (height * 4 + 1) / 3)),
      rgb_(static_cast<size_t>(width) * height * 3),
      show_scaler_(kPictureWidth, kPictureHeight, show_width_, height) {
  panel_at_ = PanelPlace(width - show_width_, height);
  panel_at_.x += show_width_;
  if (panel_at_.w > 0 && panel_at_.h > 0) panel_scaler_.emplace(kXrayWidth, kXrayHeight, panel_at_.w, panel_at_.h);
}

// Brings the kept image up to date and returns it. The pointer is to the composer's own buffer,
// which the next call changes in place.
const uint8_t* BesideComposer::Compose(const Picture& show, const XrayPanel& panel) {
  const size_t stride = static_cast<size_t>(width_) * 3;
  // The show's rows that differ from those it holds (all, for new colours).
  if (!composed_ || show.Serial() != show_serial_) {
    // The changed rows are taken as one span: changes in rows 10 and 50 alone give 10 up to 51.
    int first = 0, end = kPictureHeight;
    if (composed_ && show.Dac() == show_dac_) {
      const auto row = [&](int y) {
        const size_t at = static_cast<size_t>(y) * kPictureWidth;
        return std::memcmp(show.Pixels() + at, &show_pixels_[at], kPictureWidth) != 0;
      };
      while (first < end && !row(first)) ++first;
      while (end > first && !row(end - 1)) --end;
    }
    // Empty when the picture changed and changed back between two calls: the serial is new but the
    // pixels are those already held, so only the serial is noted.
    if (first < end) {
      show_scaler_.Scale(show.Rgb(), 3, first, end, rgb_.data(), stride);
      std::copy_n(show.Pixels(), kPicturePixels, show_pixels_.begin());
      show_dac_ = show.Dac();
    }
    show_serial_ = show.Serial();
  }
  // The panel's sections redrawn since, or all of it after a Draw missed.
  if (panel_scaler_ && (!composed_ || panel.Serial() != panel_serial_)) {
    // The panel's top left corner in the image; the stride stays that of the whole image.
    uint8_t* at = rgb_.data() + static_cast<size_t>(panel_at_.y) * stride + static_cast<size_t>(panel_at_.x) * 3;
    if (composed_ && panel.Serial() == panel_serial_ + 1) {
      // Whole rows of the panel are scaled and a rectangle's x and width play no part, so two side
      // by side do their common rows twice, with the same result.
      for (const XrayRect& r : panel.RedrawnRects()) panel_scaler_->Scale(panel.Rgba(), 4, r.y, r.y + r.h, at, stride);
    } else {
      panel_scaler_->Scale(panel.Rgba(), 4, 0, kXrayHeight, at, stride);
    }
    panel_serial_ = panel.Serial();
  }
  composed_ = true;
  return rgb_.data();
}

// For a single image: a new composer each time holds nothing, so everything is scaled. The
// caller's rgb has to have room for width x height x 3 bytes.
void ComposeBeside(const Picture& show, const XrayPanel& panel, int width, int height, uint8_t* rgb) {
  BesideComposer composer(width, height);
  std::memcpy(rgb, composer.Compose(show, panel), static_cast<size_t>(width) * height * 3);
}

}  // namespace viewer
