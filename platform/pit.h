// The 8253/8254 programmable interval timer, channel 0 (IRQ 0).
//
// Only what the BIOS and the player use: the control byte selects channel 0
// and its low-then-high divisor, and every period of the divisor raises one
// IRQ 0 request. The counting mode is kept as written but every mode counts
// alike here (as mode 3, the square wave both program); the counter cannot
// be latched or read (reads give 0), and channels 1 and 2 do not exist.
#pragma once
#include <cstdint>

#include "platform/clock.h"
#include "platform/port_bus.h"

namespace platform {

constexpr int64_t kPitHz = 1'193'182;
constexpr uint16_t kPitChannel0Port = 0x40;
constexpr uint16_t kPitControlPort = 0x43;

class Pit : public PortDevice {
 public:
  // The divisor in force; 0 means 65536.
  uint32_t Divisor() const { return divisor_ == 0 ? 65536u : divisor_; }
  // The instant of the next output pulse (an IRQ 0 request).
  Time NextFire() const { return TickTime(epoch_, (count_ + 1) * Divisor(), kPitHz); }
  // The machine calls this when the pulse at NextFire() has been raised.
  void Fired() { ++count_; }
  double RateHz() const { return static_cast<double>(kPitHz) / Divisor(); }

  // Where "now" is when the divisor is written; set by the machine.
  void SetNow(const Time* now) { now_ = now; }

  uint8_t In8(uint16_t) override { return 0; }
  void Out8(uint16_t port, uint8_t value) override {
    if (port == kPitControlPort) {
      // Only channel 0 exists here; with low-then-high access the next two
      // data bytes form the divisor.
      if ((value >> 6) == 0) {
        low_next_ = true;
        mode_ = static_cast<uint8_t>((value >> 1) & 7);
      }
    } else if (port == kPitChannel0Port) {
      if (low_next_) {
        pending_low_ = value;
        low_next_ = false;
      } else {
        // The new count starts its period when the high byte arrives.
        divisor_ = static_cast<uint16_t>(pending_low_ | (value << 8));
        epoch_ = now_ ? *now_ : 0;
        count_ = 0;
        low_next_ = true;
      }
    }
  }

 private:
  const Time* now_ = nullptr;
  uint16_t divisor_ = 0;  // the BIOS rate, 18.2065 Hz
  Time epoch_ = 0;
  int64_t count_ = 0;
  bool low_next_ = true;
  uint8_t pending_low_ = 0;
  uint8_t mode_ = 3;  // kept as written, never acted on
};

}  // namespace platform
