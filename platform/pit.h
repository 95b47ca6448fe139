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
  // The instant of the next output pulse (an IRQ 0 request): pulse n of
  // the divisor's period falls at TickTime(epoch, n * divisor, kPitHz). The
  // machine asks for it at every step; it is kept as a whole offset from
  // the epoch and the rest of its division, to which each pulse adds one
  // period's, so that no step takes the 128-bit division of a long run's
  // count.
  Time NextFire() const { return epoch_ + fire_.whole; }
  // The machine calls this when the pulse at NextFire() has been raised.
  void Fired() {
    fire_.whole += period_.whole;
    fire_.rest += period_.rest;
    if (fire_.rest >= kPitHz) {
      ++fire_.whole;
      fire_.rest -= kPitHz;
    }
  }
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
        fire_ = period_ = Period(Divisor());
        low_next_ = true;
      }
    }
  }

 private:
  // A time in picoseconds as a quotient and the rest of its division by
  // kPitHz (0 <= rest < kPitHz).
  struct Picos {
    Time whole = 0;
    int64_t rest = 0;
  };
  // divisor / kPitHz seconds: under 65536 * 10^12, within 64 bits.
  static constexpr Picos Period(uint32_t divisor) {
    const int64_t picos = int64_t{divisor} * kPicosPerSecond;
    return {picos / kPitHz, picos % kPitHz};
  }

  const Time* now_ = nullptr;
  uint16_t divisor_ = 0;  // the BIOS rate, 18.2065 Hz
  Time epoch_ = 0;
  Picos period_ = Period(65536);
  Picos fire_ = period_;  // the next pulse, from the epoch
  bool low_next_ = true;
  uint8_t pending_low_ = 0;
  uint8_t mode_ = 3;  // kept as written, never acted on
};

}  // namespace platform
