// The VGA in mode 13h: video memory, the DAC and the input status register.
#pragma once
#include <array>
#include <cstdint>

#include "platform/clock.h"
#include "platform/port_bus.h"
#include "platform/zeroed_array.h"

namespace platform {

class Machine;

constexpr uint16_t kDacReadIndexPort = 0x3C7;
constexpr uint16_t kDacWriteIndexPort = 0x3C8;
constexpr uint16_t kDacDataPort = 0x3C9;
constexpr uint16_t kInputStatusPort = 0x3DA;
constexpr uint8_t kRetraceBit = 0x08;

constexpr uint8_t kModeText = 0x03;
constexpr uint8_t kMode13h = 0x13;

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kScreenBytes = kScreenWidth * kScreenHeight;
constexpr size_t kVideoMemoryBytes = 65536;

// Frame timing: a 25.175 MHz dot clock, 800 clocks a line, 449 lines a frame
// (70.086 Hz). The vertical sync pulse covers lines 412 and 413.
constexpr int64_t kDotHz = 25'175'000;
constexpr int64_t kDotsPerLine = 800;
constexpr int64_t kDotsPerFrame = kDotsPerLine * 449;
constexpr int64_t kRetraceStartDot = kDotsPerLine * 412;
constexpr int64_t kRetraceEndDot = kDotsPerLine * 414;
// The frame rate as a fraction, numerator over denominator: one frame per
// retrace, kDotHz / kDotsPerFrame.
constexpr int64_t kFrameRateNumerator = kDotHz;
constexpr int64_t kFrameRateDenominator = kDotsPerFrame;

// The BIOS default palette of mode 13h, 6-bit components.
std::array<uint8_t, 768> DefaultPalette();

class Vga : public PortDevice {
 public:
  explicit Vga(Machine& machine);

  ZeroedArray<uint8_t>& Memory() { return memory_; }
  const ZeroedArray<uint8_t>& Memory() const { return memory_; }
  const std::array<uint8_t, 768>& Dac() const { return dac_; }
  uint8_t Mode() const { return mode_; }

  // BIOS interrupt 10h, functions 0Fh and 00h.
  uint8_t BiosGetMode() const { return mode_; }
  void BiosSetMode(uint8_t mode);

  // Retrace k begins at RetraceBegin(k) and ends at RetraceEnd(k).
  static Time RetraceBegin(int64_t k) { return TickTime(0, k * kDotsPerFrame + kRetraceStartDot, kDotHz); }
  static Time RetraceEnd(int64_t k) { return TickTime(0, k * kDotsPerFrame + kRetraceEndDot, kDotHz); }
  // The number of the retrace that begins at or after t.
  static int64_t RetraceAtOrAfter(Time t);
  static bool InRetrace(Time t);
  // The first instant after t at which the retrace bit changes.
  static Time NextRetraceChange(Time t);

  // Retraces counted from the last entry to mode 13h: retrace 0 is the first
  // that begins after it. Ended: how many of those have ended by `t`.
  int64_t GraphicsRetraceBase() const { return graphics_base_; }
  int64_t RetracesEndedSinceGraphics(Time t) const;

  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;

 private:
  uint8_t PollRetraceBitRealTime();

  Machine& machine_;
  Time last_poll_ = -1;  // in real time: the instant the last retrace-bit read gave
  // 64 KiB from calloc: a program that never draws (the module player)
  // touches none of its pages.
  ZeroedArray<uint8_t> memory_{kVideoMemoryBytes};
  std::array<uint8_t, 768> dac_{};
  uint8_t mode_ = kModeText;
  uint16_t write_index_ = 0;  // entry * 3 + component
  uint16_t read_index_ = 0;
  int64_t graphics_base_ = 0;
};

}  // namespace platform
