#include "platform/vga.h"

#include <algorithm>

#include "platform/machine.h"

namespace platform {

std::array<uint8_t, 768> DefaultPalette() {
  std::array<uint8_t, 768> p{};
  auto set = [&p](int i, int r, int g, int b) {
    p[i * 3] = static_cast<uint8_t>(r);
    p[i * 3 + 1] = static_cast<uint8_t>(g);
    p[i * 3 + 2] = static_cast<uint8_t>(b);
  };
  // 0..15: the sixteen colours of the text modes.
  static const uint8_t ega[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
                                     {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                     {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (int i = 0; i < 16; ++i) set(i, ega[i][0], ega[i][1], ega[i][2]);
  // 16..31: a grey ramp.
  static const uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) set(16 + i, grey[i], grey[i], grey[i]);
  // 32..247: 24 hues around the colour wheel at three saturations and three
  // intensities; 248..255 black.
  static const int levels[3][2] = {{63, 0}, {63, 31}, {63, 45}};  // full, low, pale saturation
  int index = 32;
  for (int intensity = 0; intensity < 3; ++intensity) {
    int top = intensity == 0 ? 63 : intensity == 1 ? 28 : 16;
    for (const auto& sat : levels) {
      int hi = top;
      int lo = sat[1] * top / 63;
      for (int h = 0; h < 24; ++h) {
        int seg = h / 4;
        int f = h % 4;
        int up = lo + (hi - lo) * f / 4;
        int down = hi - (hi - lo) * f / 4;
        int r = 0, g = 0, b = 0;
        switch (seg) {
          case 0:
            r = lo;
            g = up;
            b = hi;
            break;  // blue towards magenta... fixed order below
          case 1:
            r = up;
            g = lo;
            b = hi;
            break;
          case 2:
            r = hi;
            g = lo;
            b = down;
            break;
          case 3:
            r = hi;
            g = up;
            b = lo;
            break;
          case 4:
            r = down;
            g = hi;
            b = lo;
            break;
          default:
            r = lo;
            g = hi;
            b = up;
            break;
        }
        if (index < 248) set(index++, r, g, b);
      }
    }
  }
  return p;
}

Vga::Vga(Machine& machine) : machine_(machine) { dac_ = DefaultPalette(); }

void Vga::BiosSetMode(uint8_t mode) {
  mode_ = mode;
  if (mode == kMode13h) {
    std::fill(memory_.begin(), memory_.end(), uint8_t{0});
    dac_ = DefaultPalette();
    write_index_ = read_index_ = 0;
    graphics_base_ = machine_.NextRetrace();
  } else {
    machine_.console().Clear();
  }
}

int64_t Vga::RetraceAtOrAfter(Time t) {
  int64_t k = TicksAt(0, t, kDotHz) / kDotsPerFrame;
  if (k > 0) --k;
  while (RetraceBegin(k) < t) ++k;
  return k;
}

bool Vga::InRetrace(Time t) {
  int64_t k = TicksAt(0, t, kDotHz) / kDotsPerFrame;
  for (int64_t j = k - 1; j <= k + 1; ++j) {
    if (j >= 0 && RetraceBegin(j) <= t && t < RetraceEnd(j)) return true;
  }
  return false;
}

Time Vga::NextRetraceChange(Time t) {
  int64_t k = TicksAt(0, t, kDotHz) / kDotsPerFrame;
  for (int64_t j = (k > 0 ? k - 1 : 0);; ++j) {
    if (RetraceBegin(j) > t) return RetraceBegin(j);
    if (RetraceEnd(j) > t) return RetraceEnd(j);
  }
}

int64_t Vga::RetracesEndedSinceGraphics(Time t) const {
  int64_t k = TicksAt(0, t, kDotHz) / kDotsPerFrame + 1;
  while (k >= 0 && RetraceEnd(k) > t) --k;
  // Retraces graphics_base_ .. k have ended.
  return k < graphics_base_ ? 0 : k - graphics_base_ + 1;
}

uint8_t Vga::In8(uint16_t port) {
  switch (port) {
    case kInputStatusPort: {
      if (machine_.Mode() == ClockMode::RealTime) return PollRetraceBitRealTime();
      // The bit as it is now; then the clock moves on to its next change,
      // so a poll loop costs one read per change.
      Time t = machine_.Now();
      machine_.WaitUntil(t);
      bool in = InRetrace(t);
      machine_.WaitBefore(NextRetraceChange(t));
      return in ? kRetraceBit : 0;
    }
    case kDacDataPort: {
      uint8_t v = dac_[read_index_];
      read_index_ = static_cast<uint16_t>((read_index_ + 1) % 768);
      return v;
    }
    default:
      return 0xFF;
  }
}

namespace {
// How far behind the host a real-time read of the retrace bit may still
// report a change it missed: four frames, more than a late wake-up, a slow
// frame on a busy host or the window appearing takes.
constexpr int64_t kPollCatchUpFrames = 4;
}  // namespace

// In real time the program's own work takes host time and the host wakes
// late from a sleep, often by more than the 64 us of the sync pulse: the bit
// read at the host's time would miss retraces that a program polling without
// pause sees. So a read gives the bit as it is right after its first change
// since the previous read: it sleeps until that change while it is still to
// come (so a poll loop costs one read per change, and the program's work
// after the loop starts at once), and gives the change as a polling program
// saw it when the host came late to it. A program that fell behind catches
// up that way, one change a read, as long as the change is at most a few
// frames old; past that it gets the bit as it is now and has missed
// retraces, like a program too slow for its machine.
uint8_t Vga::PollRetraceBitRealTime() {
  Time t = machine_.Now();
  Time at = t;
  if (last_poll_ >= 0) {
    Time change = NextRetraceChange(last_poll_);
    if (change > t) {
      machine_.WaitUntil(change);
      at = change;
    } else if (t - change < kPollCatchUpFrames * (RetraceBegin(1) - RetraceBegin(0))) {
      at = change;
    }
  }
  last_poll_ = at;
  return InRetrace(at) ? kRetraceBit : 0;
}

void Vga::Out8(uint16_t port, uint8_t value) {
  switch (port) {
    case kDacWriteIndexPort:
      write_index_ = static_cast<uint16_t>(value * 3);
      break;
    case kDacReadIndexPort:
      read_index_ = static_cast<uint16_t>(value * 3);
      break;
    case kDacDataPort:
      dac_[write_index_] = value & 0x3F;
      write_index_ = static_cast<uint16_t>((write_index_ + 1) % 768);
      break;
    default:
      break;
  }
}

}  // namespace platform
