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
  for (int i = 0; i < m.SampleCount && i < modplay::kMaxSamples; ++i) {
    const uint32_t start = m.SampleStart[static_cast<size_t>(i)];
    const uint32_t length = m.SampleLength[static_cast<size_t>(i)];
    if (length != 0 && address >= start && address <= start + length) return i + 1;
  }
  return 0;
}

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
  std::array<int8_t, kXrayScopePoints> scope{};
  if (v.control & (platform::voicectl::kStopped | platform::voicectl::kStop)) return scope;
  const double rate = card.OutputRate();
  const double span = v.frequency / 1024.0 * rate * platform::kFrameRateDenominator / platform::kFrameRateNumerator;
  const double position = v.position / 512.0;
  const double loop_start = v.loop_start / 512.0;
  const double loop_length = (v.end - v.loop_start) / 512.0;
  const bool loops = (v.control & platform::voicectl::kLoop) && loop_length > 0 && position >= loop_start;
  const auto& memory = card.Memory();
  for (int k = 0; k < kXrayScopePoints; ++k) {
    double a = position - span * (kXrayScopePoints - 1 - k) / kXrayScopePoints;
    if (loops) {
      while (a < loop_start) a += loop_length;
    } else if (a < sample_start) {
      continue;
    }
    const auto byte = static_cast<int8_t>(memory[static_cast<uint32_t>(a) & kCardAddressMask]);
    scope[static_cast<size_t>(k)] = std::max<int8_t>(byte, -127);
  }
  return scope;
}

// Whether the n bytes at a and at b are the same: eight at a time (the
// browser build's memcmp goes a byte at a time, and the pages are compared
// at every retrace).
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t n) {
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

bool SamePages(const std::array<XrayPage, kXrayPages>& a, const std::array<XrayPage, kXrayPages>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    const XrayPage &p = a[i], &q = b[i];
    if (p.present != q.present || p.on_screen != q.on_screen || p.drawing != q.drawing ||
        p.pixels.size() != q.pixels.size() || !SameBytes(p.pixels.data(), q.pixels.data(), p.pixels.size()))
      return false;
  }
  return true;
}

void ReadPages(const platform::Heap& heap, const screen::Screen& scr, XrayState* s) {
  for (int i = 0; i < kXrayPages; ++i) {
    XrayPage& page = s->pages[static_cast<size_t>(i)];
    const int n = i + 1;
    const uint8_t* p = scr.PageTable[static_cast<size_t>(n)];
    // A page the show freed is no page (its table entry stays, and the
    // heap may have given its bytes to another block since).
    const bool held = (scr.PagesHeld && n <= scr.PageCount) || (scr.ScratchHeld && n == scr.PageCount + 1);
    if (p == nullptr || !held || !heap.Pool().Holds(p, screen::kPageBytes)) continue;
    page.present = true;
    page.pixels.assign(p, p + screen::kPageBytes);
    page.on_screen = SameBytes(p, s->screen.data(), screen::kPageBytes);
    page.drawing = scr.CurrentPage == p;
  }
}

void ReadCard(const platform::Gf1& card, const modplay::Player* player, XrayState* s) {
  s->card = true;
  const uint8_t on = platform::kResetRun | platform::kResetDacEnable;
  s->card_running = (card.ResetRegister() & on) == on;
  s->output_rate = card.OutputRate();
  s->active_voices = card.ActiveVoices();
  if (player == nullptr || !player->ModLoaded) return;
  const modplay::Module& m = player->module;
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
    v.rate = static_cast<uint32_t>(uint64_t{v.registers.frequency} * s->output_rate / 1024);
    v.scope = Scope(card, v.registers, v.sample_start);
    s->voices.push_back(std::move(v));
  }
}

void ReadMusic(const modplay::Player& player, XrayState* s) {
  const modplay::Module& m = player.module;
  const modplay::Playback& pb = player.playback;
  if (!player.ModLoaded || m.PatternData == nullptr) return;
  s->music = true;
  s->playing = player.ModPlaying;
  s->channels = m.ChannelCount;
  s->song_length = m.SongLength;
  s->speed = pb.Speed;
  s->master_volume = player.MasterVolume;
  if (player.Mode == modplay::PlayerMode::kProTracker) {
    s->bpm = pb.Bpm;
    s->tempo_millihertz = uint32_t{pb.Bpm} * 400;
  } else {
    // TempoStep: ticks a second x 2^32 / 1000; BPM: ticks a second x 2.5.
    s->tempo_millihertz = static_cast<uint32_t>((uint64_t{pb.TempoStep} * 1000000 + (1ull << 31)) >> 32);
    s->bpm = static_cast<uint16_t>((s->tempo_millihertz * 5 + 1000) / 2000);
  }
  // The row playing is the one before RowPointer (which a pattern loop sets
  // to the row it goes back to, showing the row before that one).
  const uint32_t row_bytes = uint32_t{modplay::kCellBytes} * m.ChannelCount;
  if (pb.OrderPosition == 0 || pb.RowPointer < row_bytes) return;
  const uint32_t row_index = (pb.RowPointer - row_bytes) / row_bytes;
  s->order_position = static_cast<uint16_t>(pb.OrderPosition - 1);
  s->pattern = static_cast<uint16_t>(row_index / modplay::kRowsPerPattern);
  s->row = static_cast<int>(row_index % modplay::kRowsPerPattern);
  const uint32_t pattern_start = uint32_t{s->pattern} * modplay::kRowsPerPattern * row_bytes;
  for (uint32_t r = 0; r < modplay::kRowsPerPattern; ++r) {
    for (uint32_t c = 0; c < kXrayPatternChannels && c < m.ChannelCount; ++c) {
      const uint32_t at = pattern_start + r * row_bytes + c * modplay::kCellBytes;
      if (at + modplay::kCellBytes > m.PatternDataSize) continue;
      const uint8_t* cell = m.PatternData + at;
      s->rows[r][c] = {.period = static_cast<uint16_t>(((cell[0] & 0x0F) << 8) | cell[1]),
                       .sample = static_cast<uint8_t>((cell[0] & 0xF0) | (cell[2] >> 4)),
                       .effect = static_cast<uint8_t>(cell[2] & 0x0F),
                       .param = cell[3]};
    }
  }
}

}  // namespace

XrayState ReadXray(ShowRun& run) {
  XrayState s;
  platform::Machine& pc = run.Machine();
  s.retrace = pc.GraphicsFrame();
  if (const char* part = run.PartOnScreen()) s.part = part;
  s.timer_divisor = pc.pit().Divisor();
  s.key_waiting = pc.BiosPeekKey().has_value();
  const platform::Vga& vga = pc.vga();
  s.dac = vga.Dac();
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
constexpr int kPicturesTop = 42;
constexpr int kDacX = 2, kDacY = kPicturesTop + 13, kDacCell = 6;
constexpr int kPagesX = 100;
constexpr int kCardTop = 162;
constexpr int kVoiceTop = kCardTop + 13;
constexpr int kVoiceHeight = 27;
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
constexpr std::array<Slot, kXrayPages> kPageSlots = {
    {{104, kPicturesTop + 13}, {172, kPicturesTop + 13}, {104, kPicturesTop + 66}}};
constexpr Slot kLegend{172, kPicturesTop + 70};

std::string Format(const char* format, auto... args) {
  char text[96];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

class Canvas {
 public:
  explicit Canvas(std::vector<uint8_t>& rgba) : rgba_(rgba) {}
  // A row of pixels at a time, each its 4 bytes in one store (the
  // sections are filled whole at every retrace they change).
  void Fill(int x, int y, int w, int h, Colour c) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, kXrayWidth), y1 = std::min(y + h, kXrayHeight);
    if (x1 <= x0) return;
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

XrayPanel::XrayPanel() : rgba_(static_cast<size_t>(kXrayWidth) * kXrayHeight * 4) {
  Canvas(rgba_).Fill(0, 0, kXrayWidth, kXrayHeight, kBack);
}

int XrayPanel::CardBottom(const XrayState& s) const {
  const int voices = static_cast<int>(s.voices.size());
  return voices == 0 ? kVoiceTop + kLine + 2 : kVoiceTop + voices * kVoiceHeight;
}

bool XrayPanel::Draw(const XrayState& s) {
  redrawn_ = 0;
  if (!drawn_ || !MachineEqual(s, last_)) redrawn_ |= kMachine;
  if (!drawn_ || s.dac != last_.dac) redrawn_ |= kDac;
  if (!drawn_ || s.dac != last_.dac || !SamePages(s.pages, last_.pages)) redrawn_ |= kPages;
  // The voices' count moves the music's place: both are drawn again.
  const bool moved = !drawn_ || s.voices.size() != last_.voices.size();
  if (moved || !CardEqual(s, last_)) redrawn_ |= kCard;
  if (moved || !MusicEqual(s, last_)) redrawn_ |= kMusic;
  if (redrawn_ & kMachine) DrawMachine(s);
  if (redrawn_ & kDac) DrawDac(s);
  if (redrawn_ & kPages) DrawPages(s);
  if (redrawn_ & kCard) DrawCard(s);
  if (redrawn_ & kMusic) DrawMusic(s);
  redrawn_rects_.clear();
  const int card_bottom = CardBottom(s);
  const std::array<XrayRect, 5> areas = {{{0, kMachineTop, kXrayWidth, kPicturesTop - kMachineTop},
                                          {0, kPicturesTop, kPagesX, kCardTop - kPicturesTop},
                                          {kPagesX, kPicturesTop, kXrayWidth - kPagesX, kCardTop - kPicturesTop},
                                          {0, kCardTop, kXrayWidth, card_bottom - kCardTop},
                                          {0, card_bottom, kXrayWidth, kXrayHeight - card_bottom}}};
  for (size_t i = 0; i < areas.size(); ++i)
    if (redrawn_ & (1u << i)) redrawn_rects_.push_back(areas[i]);
  last_ = s;
  drawn_ = true;
  if (redrawn_ != 0) ++serial_;
  return redrawn_ != 0;
}

void XrayPanel::DrawMachine(const XrayState& s) {
  Canvas c(rgba_);
  c.Fill(0, kMachineTop, kXrayWidth, kPicturesTop - kMachineTop, kBack);
  c.Header(0, kMachineTop, kXrayWidth, "MACHINE");
  const int64_t retrace = std::max<int64_t>(s.retrace, 0);
  // The time since the graphics mode began, at the VGA's frame rate.
  const int64_t centis = retrace * platform::kFrameRateDenominator * 100 / platform::kFrameRateNumerator;
  int y = kMachineTop + 13;
  int x = c.Text(2, y, "retrace ", kDim);
  x = c.Text(x, y, Format("%-7lld", static_cast<long long>(retrace)), kText);
  x = c.Text(x, y, "time ", kDim);
  c.Text(x, y,
         Format("%lld:%02lld.%02lld", static_cast<long long>(centis / 6000), static_cast<long long>(centis / 100 % 60),
                static_cast<long long>(centis % 100)),
         kText);
  y += kLine;
  x = c.Text(2, y, "part    ", kDim);
  c.Text(x, y, s.part.empty() ? "-" : s.part, kText);
  y += kLine;
  x = c.Text(2, y, "timer   ", kDim);
  const double hz = static_cast<double>(platform::kPitHz) / s.timer_divisor;
  x = c.Text(x, y, Format("%.2f Hz", hz), kText);
  x = c.Text(x + kXrayCellWidth * 2, y, "key ", kDim);
  c.Text(x, y, s.key_waiting ? "waiting" : "none", s.key_waiting ? kOnScreen : kText);
}

void XrayPanel::DrawDac(const XrayState& s) {
  Canvas c(rgba_);
  c.Fill(0, kPicturesTop, kPagesX, kCardTop - kPicturesTop, kBack);
  c.Header(0, kPicturesTop, kPagesX - 2, "DAC");
  c.Fill(kDacX, kDacY, 16 * kDacCell + 1, 16 * kDacCell + 1, kGap);
  for (int i = 0; i < 256; ++i)
    c.Fill(kDacX + 1 + (i % 16) * kDacCell, kDacY + 1 + (i / 16) * kDacCell, kDacCell - 1, kDacCell - 1,
           DacColour(s.dac, i));
}

void XrayPanel::DrawPages(const XrayState& s) {
  Canvas c(rgba_);
  c.Fill(kPagesX, kPicturesTop, kXrayWidth - kPagesX, kCardTop - kPicturesTop, kBack);
  c.Header(kPagesX, kPicturesTop, kXrayWidth - kPagesX, "PAGES");
  constexpr int kStep = screen::kPageWidth / kXrayThumbWidth;  // 5
  std::vector<uint8_t> palette;                                // the DAC's colours, 8-bit RGB, once needed
  for (int i = 0; i < kXrayPages; ++i) {
    const XrayPage& page = s.pages[static_cast<size_t>(i)];
    const Slot slot = kPageSlots[static_cast<size_t>(i)];
    int x = c.Text(slot.x, slot.y, Format("P%d", i + 1), kText);
    if (page.on_screen) x = c.Text(x + kXrayCellWidth, slot.y, "=SCR", kOnScreen);
    if (page.drawing) c.Text(x + kXrayCellWidth, slot.y, "DRW", kDrawing);
    const Colour frame = page.on_screen ? kOnScreen : page.drawing ? kDrawing : kBarSample;
    c.Fill(slot.x - 1, slot.y + 9, kXrayThumbWidth + 2, kXrayThumbHeight + 2, frame);
    c.Fill(slot.x, slot.y + 10, kXrayThumbWidth, kXrayThumbHeight, kGap);
    if (!page.present) {
      c.Text(slot.x + 20, slot.y + 26, "none", kDim);
      continue;
    }
    // Each pixel the mean colour of the 5 x 5 it stands for, made again
    // only for a page whose bytes or colours changed since the last Draw.
    std::vector<uint8_t>& thumb = thumbs_[static_cast<size_t>(i)];
    const XrayPage& before = last_.pages[static_cast<size_t>(i)];
    if (!drawn_ || thumb.empty() || s.dac != last_.dac || before.pixels.size() != page.pixels.size() ||
        !SameBytes(before.pixels.data(), page.pixels.data(), page.pixels.size())) {
      if (palette.empty())
        for (int k = 0; k < 256; ++k) {
          const Colour p = DacColour(s.dac, k);
          palette.insert(palette.end(), {p.r, p.g, p.b});
        }
      thumb.resize(size_t{kXrayThumbWidth} * kXrayThumbHeight * 3);
      uint8_t* out = thumb.data();
      for (int ty = 0; ty < kXrayThumbHeight; ++ty) {
        for (int tx = 0; tx < kXrayThumbWidth; ++tx, out += 3) {
          int r = 0, g = 0, b = 0;
          for (int dy = 0; dy < kStep; ++dy) {
            const uint8_t* row = &page.pixels[static_cast<size_t>(ty * kStep + dy) * screen::kPageWidth +
                                              static_cast<size_t>(tx * kStep)];
            for (int dx = 0; dx < kStep; ++dx) {
              const uint8_t* p = &palette[size_t{row[dx]} * 3];
              r += p[0];
              g += p[1];
              b += p[2];
            }
          }
          constexpr int kArea = kStep * kStep;
          out[0] = static_cast<uint8_t>(r / kArea);
          out[1] = static_cast<uint8_t>(g / kArea);
          out[2] = static_cast<uint8_t>(b / kArea);
        }
      }
    }
    const uint8_t* in = thumb.data();
    for (int ty = 0; ty < kXrayThumbHeight; ++ty)
      for (int tx = 0; tx < kXrayThumbWidth; ++tx, in += 3) c.Put(slot.x + tx, slot.y + 10 + ty, {in[0], in[1], in[2]});
  }
  const int y = kLegend.y;
  c.Text(c.Text(kLegend.x, y, "=SCR", kOnScreen), y, " the", kDim);
  c.Text(kLegend.x, y + kLine, "screen's", kDim);
  c.Text(c.Text(kLegend.x, y + 2 * kLine + 3, "DRW", kDrawing), y + 2 * kLine + 3, " drawn", kDim);
  c.Text(kLegend.x, y + 3 * kLine + 3, "to now", kDim);
}

void XrayPanel::DrawCard(const XrayState& s) {
  Canvas c(rgba_);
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
  for (size_t i = 0; i < s.voices.size(); ++i) {
    const XrayVoice& v = s.voices[i];
    const platform::Gf1VoiceRegisters& r = v.registers;
    const int y = kVoiceTop + static_cast<int>(i) * kVoiceHeight;
    const bool stopped = r.control & (platform::voicectl::kStopped | platform::voicectl::kStop);
    int x = c.Text(2, y, Format("%d ", v.voice), kDim);
    if (v.sample == 0) {
      c.Text(x, y, "--", kDim);
    } else {
      x = c.Text(x, y, Format("%02X ", v.sample), kSampleColour);
      c.Text(x, y, v.name.substr(0, 24), kText);
    }
    // The bar: the sample's bytes, its loop, where the voice is.
    const uint32_t position = r.position >> 9;
    uint32_t lo = v.sample_start, hi = v.sample_start + v.sample_length;
    if (v.sample == 0) {
      lo = std::min(r.loop_start >> 9, position);
      hi = std::max(r.end >> 9, position);
    }
    const auto at = [&](uint32_t address) {
      if (hi <= lo) return kBarX;
      const uint32_t a = std::clamp(address, lo, hi);
      return kBarX + static_cast<int>(int64_t{a - lo} * (kBarWidth - 1) / (hi - lo));
    };
    const int by = y + 10;
    c.Fill(kBarX, by, kBarWidth, kBarHeight, v.sample != 0 ? kBarSample : kBarBack);
    if (r.control & platform::voicectl::kLoop) {
      const int l0 = at(r.loop_start >> 9), l1 = at(r.end >> 9);
      c.Fill(l0, by + 1, std::max(l1 - l0, 1), kBarHeight - 2, kBarLoop);
    }
    c.Fill(at(position) - 1, by - 1, 2, kBarHeight + 2, stopped ? kDim : kBarPosition);
    x = c.Text(2, y + 17, "vol ", kDim);
    x = c.Text(x, y + 17, Format("%03X", r.volume), kText);
    x = c.Text(x, y + 17, " pan ", kDim);
    x = c.Text(x, y + 17, Format("%-2d", r.pan), kText);
    x = c.Text(x + kXrayCellWidth, y + 17, Format("%5u", v.rate), kText);
    x = c.Text(x, y + 17, " Hz", kDim);
    if (stopped) c.Text(x + kXrayCellWidth, y + 17, "off", kDim);
    // The wave of the last retrace.
    c.Fill(kScopeX, y, kScopeWidth, kScopeHeight, kScopeBack);
    const int mid = y + kScopeHeight / 2;
    c.Fill(kScopeX, mid, kScopeWidth, 1, kScopeAxis);
    int previous = mid;
    for (int k = 0; k < kXrayScopePoints; ++k) {
      const int py = mid - v.scope[static_cast<size_t>(k)] * (kScopeHeight / 2) / 127;
      const int top = k == 0 ? py : std::min(py, previous), bottom = k == 0 ? py : std::max(py, previous);
      c.Fill(kScopeX + 1 + k, top, 1, bottom - top + 1, kScope);
      previous = py;
    }
  }
}

void XrayPanel::DrawMusic(const XrayState& s) {
  Canvas c(rgba_);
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
  const int first = s.row - count / 2;
  for (int i = 0; i < count; ++i, y += kLine) {
    const int row = first + i;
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
      const bool effect = cell.effect != 0 || cell.param != 0;
      c.Text(cx + kEffectField, y, effect ? Format("%X%02X", cell.effect, cell.param) : "...", effect ? kEffect : kDim);
    }
  }
}

// ------------------------------------------------------------ the picture

namespace {

// The source pixels one output pixel covers along an axis, and how much of
// each: area sampling, which blows pixels up to whole pixels and blends
// only the pixels on their edges.
struct Tap {
  int first;
  std::array<float, 3> weights;  // of first, first + 1, first + 2
};

std::vector<Tap> Taps(int source, int output) {
  std::vector<Tap> taps(static_cast<size_t>(output));
  const double step = static_cast<double>(source) / output;
  for (int o = 0; o < output; ++o) {
    const double a = o * step, b = (o + 1) * step;
    Tap& t = taps[static_cast<size_t>(o)];
    t.first = std::min(static_cast<int>(a), source - 1);
    t.weights = {};
    for (int k = 0; k < 3; ++k) {
      const int i = t.first + k;
      if (i >= source) break;
      const double cover = std::min(b, i + 1.0) - std::max(a, static_cast<double>(i));
      if (cover > 0) t.weights[static_cast<size_t>(k)] = static_cast<float>(cover / step);
    }
  }
  return taps;
}

// `src`, sw x sh pixels of `bytes` bytes (RGB first), to dw x dh RGB pixels
// at `dst`, whose rows are `stride` bytes apart. For upscales and mild
// downscales (an output pixel covers at most two source pixels and a bit).
void Resample(const uint8_t* src, int sw, int sh, int bytes, uint8_t* dst, int stride, int dw, int dh) {
  if (dw <= 0 || dh <= 0) return;
  const std::vector<Tap> xs = Taps(sw, dw), ys = Taps(sh, dh);
  std::vector<float> rows(static_cast<size_t>(sh) * dw * 3);
  for (int y = 0; y < sh; ++y) {
    const uint8_t* in = src + static_cast<size_t>(y) * sw * bytes;
    float* out = &rows[static_cast<size_t>(y) * dw * 3];
    for (int x = 0; x < dw; ++x) {
      const Tap& t = xs[static_cast<size_t>(x)];
      for (int ch = 0; ch < 3; ++ch) {
        float v = 0;
        for (int k = 0; k < 3; ++k)
          if (t.weights[static_cast<size_t>(k)] > 0)
            v += t.weights[static_cast<size_t>(k)] * in[static_cast<size_t>(t.first + k) * bytes + ch];
        out[x * 3 + ch] = v;
      }
    }
  }
  for (int y = 0; y < dh; ++y) {
    const Tap& t = ys[static_cast<size_t>(y)];
    uint8_t* out = dst + static_cast<size_t>(y) * stride;
    for (int i = 0; i < dw * 3; ++i) {
      float v = 0;
      for (int k = 0; k < 3; ++k)
        if (t.weights[static_cast<size_t>(k)] > 0)
          v += t.weights[static_cast<size_t>(k)] * rows[static_cast<size_t>(t.first + k) * dw * 3 + i];
      out[i] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  }
}

}  // namespace

void ComposeBeside(const Picture& show, const XrayPanel& panel, int width, int height, uint8_t* rgb) {
  const size_t stride = static_cast<size_t>(width) * 3;
  std::memset(rgb, 0, stride * height);
  const int show_width = std::min(width, (height * 4 + 1) / 3);
  Resample(show.Rgb(), kPictureWidth, kPictureHeight, 3, rgb, static_cast<int>(stride), show_width, height);
  const int room = width - show_width;
  if (room <= 0) return;
  // Whole pixels where they fit; else as large as fits.
  int pw = 0, ph = 0;
  if (const int k = std::min(room / kXrayWidth, height / kXrayHeight); k >= 1) {
    pw = k * kXrayWidth;
    ph = k * kXrayHeight;
  } else if (room * kXrayHeight < height * kXrayWidth) {
    pw = room;
    ph = room * kXrayHeight / kXrayWidth;
  } else {
    ph = height;
    pw = height * kXrayWidth / kXrayHeight;
  }
  uint8_t* at =
      rgb + static_cast<size_t>((height - ph) / 2) * stride + static_cast<size_t>(show_width + (room - pw) / 2) * 3;
  Resample(panel.Rgba(), kXrayWidth, kXrayHeight, 4, at, static_cast<int>(stride), pw, ph);
}

}  // namespace viewer
