#include "platform/gf1.h"

#include "platform/machine.h"

namespace platform {

// Placeholder card: takes its ports and stays silent.
struct Gf1::State {};

Gf1::Gf1(Machine& machine, uint16_t base)
    : machine_(machine), base_(base), memory_(kGf1MemoryBytes), state_(new State) {
  machine_.Ports().Attach(base_, 16, this);
  machine_.Ports().Attach(static_cast<uint16_t>(base_ + 0x100), 16, this);
}

Gf1::~Gf1() { delete state_; }

uint8_t Gf1::In8(uint16_t) { return 0; }
void Gf1::Out8(uint16_t, uint8_t) {}
uint16_t Gf1::In16(uint16_t) { return 0; }
void Gf1::Out16(uint16_t, uint16_t) {}
void Gf1::AdvanceTo(Time) {}
uint32_t Gf1::OutputRate() const { return 30870; }

}  // namespace platform
