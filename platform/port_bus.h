// The I/O port bus: devices attach handlers to port ranges.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/zeroed_array.h"

namespace platform {

// A device on the port bus. Reads of ports nobody answers return 0xFF, as
// on an ISA bus with nothing behind the address.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t In8(uint16_t port) = 0;
  virtual void Out8(uint16_t port, uint8_t value) = 0;
  // One 16-bit transfer; by default two byte transfers, low byte first.
  virtual uint16_t In16(uint16_t port) {
    uint8_t lo = In8(port);
    return static_cast<uint16_t>(lo | (In8(static_cast<uint16_t>(port + 1)) << 8));
  }
  virtual void Out16(uint16_t port, uint16_t value) {
    Out8(port, static_cast<uint8_t>(value));
    Out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
  }
};

// One recorded port access, for tests that check a device's traffic.
struct PortAccess {
  enum Kind : uint8_t { In8, Out8, In16, Out16 } kind;
  uint16_t port;
  uint16_t value;
  bool operator==(const PortAccess&) const = default;
};

class PortBus {
 public:
  static constexpr uint32_t kPorts = 65536;

  // The table of devices starts out all null: only the pages of it that
  // devices take are ever touched.
  PortBus() : devices_(kPorts) {}
  void Attach(uint16_t first, uint16_t count, PortDevice* device) {
    const uint32_t end = std::min<uint32_t>(uint32_t{first} + count, kPorts);
    for (uint32_t p = first; p < end; ++p) devices_[p] = device;
    if (end > first) attached_.emplace_back(first, end);
    Changed();
  }
  // A device can only sit where something was attached: only those ranges
  // are looked through.
  void Detach(PortDevice* device) {
    for (const auto& [first, end] : attached_)
      for (uint32_t p = first; p < end; ++p)
        if (devices_[p] == device) devices_[p] = nullptr;
    Changed();
  }
  // Every access passes to the observer too (nullptr: none).
  void SetObserver(std::function<void(const PortAccess&)> observer) {
    observer_ = std::move(observer);
    Changed();
  }
  // Called after every Attach, Detach and SetObserver: for the owner of the
  // bus, which keeps a shortcut past it while the ports it takes are plain.
  void SetOnChange(std::function<void()> on_change) { on_change_ = std::move(on_change); }

  uint8_t In8(uint16_t port) {
    uint8_t v = devices_[port] ? devices_[port]->In8(port) : 0xFF;
    if (observer_) observer_({PortAccess::In8, port, v});
    return v;
  }
  void Out8(uint16_t port, uint8_t value) {
    if (observer_) observer_({PortAccess::Out8, port, value});
    if (devices_[port]) devices_[port]->Out8(port, value);
  }
  uint16_t In16(uint16_t port) {
    uint16_t v = devices_[port] ? devices_[port]->In16(port) : 0xFFFF;
    if (observer_) observer_({PortAccess::In16, port, v});
    return v;
  }
  void Out16(uint16_t port, uint16_t value) {
    if (observer_) observer_({PortAccess::Out16, port, value});
    if (devices_[port]) devices_[port]->Out16(port, value);
  }
  // The device at a port while no observer watches the bus, else null. A
  // caller that knows the device's type may then call it directly: the same
  // access as through In8/Out8/In16/Out16, without the indirect call.
  PortDevice* Unobserved(uint16_t port) const { return observer_ ? nullptr : devices_[port]; }
  // The device attached at a port, observed or not.
  PortDevice* DeviceAt(uint16_t port) const { return devices_[port]; }
  bool Observed() const { return static_cast<bool>(observer_); }

 private:
  ZeroedArray<PortDevice*> devices_;
  std::vector<std::pair<uint32_t, uint32_t>> attached_;  // [first, end) of every Attach
  std::function<void(const PortAccess&)> observer_;
  std::function<void()> on_change_;

  void Changed() {
    if (on_change_) on_change_();
  }
};

}  // namespace platform
