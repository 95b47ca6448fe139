// The GF1 wavetable synthesiser of the sound card, in software.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/port_bus.h"

namespace platform {

class Machine;

// Receives the card's output: interleaved stereo frames (left, right) as
// floats where 1.0 is full scale of one voice at full volume, at `rate` Hz.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void Frames(const float* stereo, size_t frames, uint32_t rate) = 0;
};

constexpr uint16_t kDefaultGusPort = 0x220;
constexpr size_t kGf1MemoryBytes = 1u << 20;

class Gf1 : public PortDevice {
 public:
  Gf1(Machine& machine, uint16_t base);
  ~Gf1() override;

  uint16_t Base() const { return base_; }
  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;
  uint16_t In16(uint16_t port) override;
  void Out16(uint16_t port, uint16_t value) override;

  // Renders output frames up to machine time t and hands them to the sink.
  void AdvanceTo(Time t);
  void SetSink(AudioSink* sink) { sink_ = sink; }
  // Frames a second at the current active-voice count.
  uint32_t OutputRate() const;
  std::vector<uint8_t>& Memory() { return memory_; }

 private:
  struct State;
  Machine& machine_;
  uint16_t base_;
  AudioSink* sink_ = nullptr;
  std::vector<uint8_t> memory_;
  State* state_;
};

}  // namespace platform
