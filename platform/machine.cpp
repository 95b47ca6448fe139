#include "platform/machine.h"

#include <algorithm>

namespace platform {

namespace {
// How often waits hand control to the host (window events, audio feed).
constexpr Time kPumpInterval = 4 * kPicosPerSecond / 1000;
}  // namespace

Machine::Machine(MachineConfig config)
    : config_(std::move(config)),
      host_clock_(config_.host_clock ? config_.host_clock : std::make_shared<HostClock>()),
      vga_(std::make_unique<Vga>(*this)),
      console_(*this),
      heap_(config_.heap_budget),
      dos_memory_(config_.dos_budget),
      files_(config_.folder) {
  pit_.SetNow(&now_);
  ports_.Attach(kPicCommandPort, 2, &pic_);
  ports_.Attach(kPitChannel0Port, 1, &pit_);
  ports_.Attach(kPitControlPort, 1, &pit_);
  ports_.Attach(kDacReadIndexPort, 3, vga_.get());
  ports_.Attach(kInputStatusPort, 1, vga_.get());
  vectors_[kIrqBaseVector] = [this] { BiosTimerHandler(); };
  // The card's interrupt line is left unconnected: only the timer requests
  // interrupts (see platform/gf1.h).
  if (config_.gus_present) {
    gf1_ = std::make_unique<Gf1>(*this, config_.gus_port);
    Gf1* card = gf1_.get();
    AddTimedDevice([card](Time t) { card->Step(t); });
  }
  ports_.SetOnChange([this] { UpdateDirectCard(); });
  UpdateDirectCard();
}

// The card leaves the bus as it goes: the machine no longer needs to hear of it.
Machine::~Machine() { ports_.SetOnChange(nullptr); }

void Machine::UpdateDirectCard() {
  direct_allowed_ = false;
  direct_card_ = nullptr;
  if (!gf1_ || config_.clock != ClockMode::Virtual || ports_.Observed() || gf1_->Answers(kPicCommandPort)) return;
  const uint16_t base = gf1_->Base();
  for (uint16_t block : {uint16_t{0}, gf1port::kSynthesiserBlock})
    for (uint16_t k = 0; k < gf1port::kBlockPorts; ++k)
      if (ports_.DeviceAt(static_cast<uint16_t>(base + block + k)) != gf1_.get()) return;
  direct_allowed_ = true;
  RefreshDirectCard();
}

// A card that answered is up to date with the clock: its next writes may go
// straight to it again.
uint8_t Machine::BusIn8(uint16_t port) {
  Sync();
  if (Gf1* card = CardAt(port)) {
    uint8_t value = card->In8(port);
    RefreshDirectCard();
    return value;
  }
  return ports_.In8(port);
}

void Machine::BusOut8(uint16_t port, uint8_t value) {
  Sync();
  if (Gf1* card = CardAt(port)) {
    card->Out8(port, value);
    RefreshDirectCard();
  } else {
    ports_.Out8(port, value);
  }
  // An end of interrupt lets a request that waited in the controller through.
  if (port == kPicCommandPort) DeliverInterrupts();
}

uint16_t Machine::BusIn16(uint16_t port) {
  Sync();
  if (Gf1* card = CardAt(port)) {
    uint16_t value = card->In16(port);
    RefreshDirectCard();
    return value;
  }
  return ports_.In16(port);
}

void Machine::BusOut16(uint16_t port, uint16_t value) {
  Sync();
  if (Gf1* card = CardAt(port)) {
    card->Out16(port, value);
    RefreshDirectCard();
  } else {
    ports_.Out16(port, value);
  }
}

void Machine::OutCardUpload(uint16_t base, uint32_t address, const uint8_t* bytes, size_t count) {
  if (count == 0) return;
  if (direct_allowed_ && gf1_->Base() == base) {
    gf1_->AdvanceTo(now_);  // what the first of the writes would do
    gf1_->UploadUpToDate(address, bytes, count);
    RefreshDirectCard();
    return;
  }
  const auto port = [base](uint16_t offset) { return static_cast<uint16_t>(base + offset); };
  // With nothing at those ports (no card, as on the machine that maps a
  // song) and nobody watching the bus, in virtual time, the writes reach
  // nothing at all.
  if (config_.clock == ClockMode::Virtual && !ports_.Observed()) {
    bool reach_nothing = true;
    for (uint16_t offset : {gf1port::kRegisterSelect, gf1port::kDataLow, gf1port::kDataHigh, gf1port::kDramData})
      if (ports_.DeviceAt(port(offset)) != nullptr || port(offset) == kPicCommandPort) reach_nothing = false;
    if (reach_nothing) return;
  }
  for (size_t k = 0; k < count; ++k) {
    const uint32_t at = address + static_cast<uint32_t>(k);
    Out8(port(gf1port::kRegisterSelect), gf1reg::kDramAddressLow);
    Out16(port(gf1port::kDataLow), static_cast<uint16_t>(at));
    Out8(port(gf1port::kRegisterSelect), gf1reg::kDramAddressHigh);
    Out8(port(gf1port::kDataHigh), static_cast<uint8_t>((at >> 16) & kDramAddressHighMask));
    Out8(port(gf1port::kDramData), bytes[k]);
  }
}

void Machine::BiosTimerHandler() {
  ++bios_ticks_;
  ports_.Out8(kPicCommandPort, kEndOfInterrupt);
}

void Machine::Sti() {
  interrupts_enabled_ = true;
  DeliverInterrupts();
}

void Machine::DeliverInterrupts() {
  if (in_events_) return;  // handlers are not nested: each runs whole at its instant
  while (interrupts_enabled_) {
    int irq = pic_.Pending();
    if (irq < 0) return;
    pic_.Acknowledge(irq);
    ++interrupt_count_;
    // The CPU enters a handler with interrupts disabled and the return from
    // the interrupt enables them again. A handler runs whole at its instant:
    // the clock does not move while it runs, so it is never entered twice.
    in_events_ = true;
    interrupts_enabled_ = false;
    const InterruptHandler& handler = vectors_[kIrqBaseVector + irq];
    if (handler) handler();
    interrupts_enabled_ = true;
    in_events_ = false;
  }
}

void Machine::RunEventsUntil(Time t, bool inclusive) {
  if (in_events_) return;
  for (;;) {
    Time fire = pit_.NextFire();
    Time retrace = next_retrace_time_;
    Time next = std::min(fire, retrace);
    if (next > t || (next == t && !inclusive)) break;
    now_ = std::max(now_, next);
    for (auto& advance : timed_) advance(now_);
    RefreshDirectCard();
    if (fire <= retrace) {
      pit_.Fired();
      pic_.Request(0);
      DeliverInterrupts();
    } else {
      next_retrace_time_ = Vga::RetraceBegin(++next_retrace_);
      if (host_.retrace_begin) host_.retrace_begin(*vga_);
    }
  }
  now_ = std::max(now_, t);
  for (auto& advance : timed_) advance(now_);
  RefreshDirectCard();
}

Time Machine::RealNow() {
  Time host = host_clock_->Now() - origin_;
  Time gap = host - now_;
  if (gap > kPauseThreshold) {
    origin_ += gap;
    ++pauses_;
    paused_time_ += gap;
    host = now_;
  }
  return host;
}

void Machine::CatchUpWithHost() { RunEventsUntil(RealNow(), true); }

void Machine::EnterRealTime() {
  if (config_.clock == ClockMode::RealTime) return;
  config_.clock = ClockMode::RealTime;
  origin_ = host_clock_->Now() - now_;
  UpdateDirectCard();
}

void Machine::PumpHost() {
  if (now_ - last_pump_ < kPumpInterval || !host_.pump) return;
  last_pump_ = now_;
  host_.pump();
}

void Machine::WaitUntil(Time t) {
  if (in_events_) return;
  if (config_.clock == ClockMode::Virtual) {
    RunEventsUntil(t, true);
  } else {
    for (;;) {
      RunEventsUntil(std::min(t, RealNow()), true);
      PumpHost();
      if (now_ >= t) break;
      // Only the end of the wait and a retrace, whose frame the viewer sees
      // then, need the host's clock: the timer's interrupts and the card's
      // sound in between run at their own instants of machine time whenever
      // the machine wakes, at the latest at the next retrace, a period
      // after the last, which is often enough for the audio device's queue.
      Time wake = std::min(t, next_retrace_time_);
      ++sleeps_;
      host_clock_->SleepUntil(origin_ + wake);
    }
  }
  PumpHost();
}

void Machine::WaitBefore(Time t) {
  if (in_events_) return;
  if (config_.clock == ClockMode::Virtual) {
    RunEventsUntil(t, false);
    PumpHost();
    return;
  }
  // In real time the clock reaches t only when the host does; the event at
  // t then runs on the next access, which is what "just before" means there.
  WaitUntil(t - 1);
}

void Machine::Idle() { WaitUntil(pit_.NextFire()); }

Key Machine::BiosReadKey() {
  while (!keyboard_.Peek()) {
    if (!host_.wait_for_key || !host_.wait_for_key()) {
      // No key can come any more: answer as if Enter had been pressed.
      keyboard_.Push({0x0D, scan::kEnter});
    }
    // Waiting for a key is no pause: the clock went on meanwhile, as a PC's
    // does, and the machine catches up with it.
    if (config_.clock == ClockMode::RealTime) RunEventsUntil(host_clock_->Now() - origin_, true);
  }
  return *keyboard_.Pop();
}

}  // namespace platform
