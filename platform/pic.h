// The 8259 interrupt controller (master only) and the interrupt vector table.
#pragma once
#include <array>
#include <cstdint>
#include <functional>

#include "platform/port_bus.h"

namespace platform {

// An interrupt handler is a plain function installed in the vector table.
// Copying a vector entry (to chain to it later) copies the handler.
using InterruptHandler = std::function<void()>;

constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint16_t kPicDataPort = 0x21;
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint8_t kIrqBaseVector = 8;  // IRQ n is interrupt n + 8

class Pic : public PortDevice {
 public:
  // A device raises its line; the request is latched until it is served.
  void Request(int irq) { requested_ |= static_cast<uint8_t>(1u << irq); }
  // The highest-priority request that may be served now: not masked, and no
  // request of the same or higher priority in service. -1 when none.
  int Pending() const {
    for (int irq = 0; irq < 8; ++irq) {
      uint8_t bit = static_cast<uint8_t>(1u << irq);
      if (in_service_ & bit) return -1;
      if ((requested_ & bit) && !(mask_ & bit)) return irq;
    }
    return -1;
  }
  void Acknowledge(int irq) {
    uint8_t bit = static_cast<uint8_t>(1u << irq);
    requested_ &= static_cast<uint8_t>(~bit);
    in_service_ |= bit;
  }
  bool InService(int irq) const { return in_service_ & (1u << irq); }

  uint8_t In8(uint16_t port) override { return port == kPicDataPort ? mask_ : in_service_; }
  void Out8(uint16_t port, uint8_t value) override {
    if (port == kPicDataPort) {
      mask_ = value;
    } else if (value == kEndOfInterrupt) {
      // Non-specific end of interrupt: the highest-priority level in service ends.
      for (int irq = 0; irq < 8; ++irq) {
        if (in_service_ & (1u << irq)) {
          in_service_ &= static_cast<uint8_t>(~(1u << irq));
          break;
        }
      }
    }
  }

 private:
  uint8_t requested_ = 0;
  uint8_t in_service_ = 0;
  uint8_t mask_ = 0;
};

}  // namespace platform
