// Test helpers for the card layer: record port traffic, and replay the
// card-memory writes in it (register 0x43/0x44 address, byte to base+0x107)
// into a picture of card memory.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "platform/machine.h"

namespace modplay::testing {

// Records every port access of a machine while it lives.
class PortRecorder {
 public:
  explicit PortRecorder(platform::Machine& pc) : pc_(pc) {
    pc_.Ports().SetObserver([this](const platform::PortAccess& a) { accesses.push_back(a); });
  }
  ~PortRecorder() { pc_.Ports().SetObserver(nullptr); }
  std::vector<platform::PortAccess> accesses;

 private:
  platform::Machine& pc_;
};

// Card memory as seen through the writes of GusPokeByte: address -> byte,
// plus the order of the writes. Any write whose address high part exceeds
// the card's 20 bits is counted in `out_of_range`.
class CardMemoryRecorder {
 public:
  CardMemoryRecorder(platform::Machine& pc, uint16_t base) : pc_(pc), base_(base) {
    pc_.Ports().SetObserver([this](const platform::PortAccess& a) { Observe(a); });
  }
  ~CardMemoryRecorder() { pc_.Ports().SetObserver(nullptr); }

  std::map<uint32_t, uint8_t> bytes;
  std::vector<uint32_t> order;  // addresses, in write order
  int out_of_range = 0;
  int pan_writes = 0;

 private:
  void Observe(const platform::PortAccess& a) {
    uint16_t off = static_cast<uint16_t>(a.port - base_);
    if (a.kind == platform::PortAccess::Out8 && off == 0x103) {
      reg_ = static_cast<uint8_t>(a.value);
    } else if (a.kind == platform::PortAccess::Out16 && off == 0x104 && reg_ == 0x43) {
      low_ = a.value;
    } else if (a.kind == platform::PortAccess::Out8 && off == 0x105 && reg_ == 0x44) {
      high_ = static_cast<uint8_t>(a.value);
    } else if (a.kind == platform::PortAccess::Out8 && off == 0x105 && reg_ == 0x0C) {
      ++pan_writes;
    } else if (a.kind == platform::PortAccess::Out8 && off == 0x107) {
      if (high_ > 0x0F) ++out_of_range;
      uint32_t address = (uint32_t{high_} << 16) | low_;
      bytes[address] = static_cast<uint8_t>(a.value);
      order.push_back(address);
    }
  }

  platform::Machine& pc_;
  uint16_t base_;
  uint8_t reg_ = 0;
  uint16_t low_ = 0;
  uint8_t high_ = 0;
};

}  // namespace modplay::testing
