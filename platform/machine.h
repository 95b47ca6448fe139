// The emulated PC: one clock, the port bus and the devices on it.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/gf1.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/pic.h"
#include "platform/pit.h"
#include "platform/port_bus.h"
#include "platform/vga.h"

namespace platform {

// In real time, the longest the host may fall behind the machine and have it
// catch up: events due in a shorter gap all run at once when the machine next
// looks at the host clock (the show loses those frames, the music plays on).
// A longer gap means the process was stopped (SIGSTOP, Ctrl+Z) or starved:
// the machine takes it as a pause and its clock resumes from where it
// stopped, so that the music and the pictures go on together. Four retrace
// periods, about 57 ms: well above the latency of a busy host, well below a
// stop anyone would notice.
constexpr Time kPauseThreshold = 4 * kDotsPerFrame * kPicosPerSecond / kDotHz;

struct MachineConfig {
  ClockMode clock = ClockMode::Virtual;
  size_t heap_budget = Heap::kDefaultBudget;
  size_t dos_budget = DosMemory::kDefaultBudget;
  bool gus_present = true;
  uint16_t gus_port = kDefaultGusPort;
  std::string folder = ".";
  // Real time's source; null: the host's steady clock.
  std::shared_ptr<HostClock> host_clock;
};

// What the host does for the machine: show frames, fetch keys, keep the
// window alive. Every hook may be empty.
struct MachineHost {
  // A vertical retrace begins: the viewer sees video memory through the DAC.
  std::function<void(const Vga&)> retrace_begin;
  // Called from every wait, often enough to keep a window responsive; may
  // throw Shutdown.
  std::function<void()> pump;
  // Blocks until the host has pushed a key into the BIOS buffer; false when
  // no key can ever come (input closed).
  std::function<bool()> wait_for_key;
};

class Machine {
 public:
  explicit Machine(MachineConfig config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineConfig& Config() const { return config_; }
  void SetHost(MachineHost host) { host_ = std::move(host); }

  // --- time ---
  Time Now() const { return now_; }
  // Where the clock is kept, for a device that reads it on every access.
  const Time* NowAddress() const { return &now_; }
  ClockMode Mode() const { return config_.clock; }
  // Where the host's clock is now, on the machine's time line: in real time
  // the time the machine clock reaches at its next step (a gap that makes a
  // pause is noticed here too); in virtual time the machine clock itself.
  Time HostNow() { return config_.clock == ClockMode::RealTime ? RealNow() : now_; }
  // The pauses of real time (gaps longer than kPauseThreshold) so far, and
  // the host time they took in all.
  int64_t Pauses() const { return pauses_; }
  Time PausedTime() const { return paused_time_; }
  // The times real-time waits slept on the host clock so far.
  int64_t Sleeps() const { return sleeps_; }
  // Runs every event up to t (inclusive: events at t happen too) and sets
  // the clock to t. In real time this waits for the host clock to get there.
  void WaitUntil(Time t);
  // As WaitUntil, but an event falling exactly at t is left pending.
  void WaitBefore(Time t);
  // The program has nothing to do until the next interrupt (a wait loop on a
  // counter the interrupt changes).
  void Idle();
  // In real time: catch up with the host clock. In virtual time: nothing.
  void Sync() {
    if (config_.clock == ClockMode::RealTime && !in_events_) CatchUpWithHost();
  }
  // From virtual time to real time, from now on: the host's clock as it is
  // now maps to the machine clock as it is now, so the machine goes on from
  // here at the host's pace with no gap (none is a pause). Nothing in real
  // time already.
  void EnterRealTime();

  // --- ports ---
  // The sound card's ports, the busiest, are called directly while nothing
  // observes the bus: the same access as through it. In virtual time, where
  // the clock moves only when the program waits, a write to them is the
  // card's write alone, taken in line while the card is up to date with the
  // clock; every other access is out of line.
  uint8_t In8(uint16_t port) {
    if (Gf1* card = DirectCard(port)) return card->In8(port);
    return BusIn8(port);
  }
  void Out8(uint16_t port, uint8_t value) {
    if (direct_card_ == nullptr || !direct_card_->OutUpToDate(port, value)) [[unlikely]]
      BusOut8(port, value);
  }
  uint16_t In16(uint16_t port) {
    if (Gf1* card = DirectCard(port)) return card->In16(port);
    return BusIn16(port);
  }
  void Out16(uint16_t port, uint16_t value) {
    if (direct_card_ == nullptr || !direct_card_->Out16UpToDate(port, value)) [[unlikely]]
      BusOut16(port, value);
  }
  // Uploads `count` bytes to the memory of the card at `base`: for byte k,
  // the five port writes of a one-byte upload to address + k (bits above 19
  // dropped): 43h to the register select port (base + 103h), bits 15..0 of
  // the address as a 16-bit write at base + 104h, 44h to the register
  // select port, bits 19..16 at base + 105h, and the byte at base + 107h.
  // While the card may be written directly (as Out8) and answers at base,
  // it takes them all in one call (Gf1::UploadUpToDate); where no device
  // answers at those ports and nothing observes the bus, in virtual time,
  // they reach nothing and are not made; otherwise they are made one by
  // one, through the bus.
  void OutCardUpload(uint16_t base, uint32_t address, const uint8_t* bytes, size_t count);
  PortBus& Ports() { return ports_; }

  // --- interrupts ---
  void Cli() { interrupts_enabled_ = false; }
  void Sti();
  bool InterruptsEnabled() const { return interrupts_enabled_; }
  const InterruptHandler& GetVector(uint8_t n) const { return vectors_[n]; }
  void SetVector(uint8_t n, InterruptHandler handler) { vectors_[n] = std::move(handler); }
  // Interrupts delivered so far, for tests.
  int64_t InterruptCount() const { return interrupt_count_; }
  // BIOS time of day (0040:006C), counted by the BIOS timer handler.
  uint32_t BiosTicks() const { return bios_ticks_; }

  // --- devices ---
  Vga& vga() { return *vga_; }
  Pit& pit() { return pit_; }
  Pic& pic() { return pic_; }
  Gf1* gf1() { return gf1_.get(); }
  KeyboardBuffer& keyboard() { return keyboard_; }
  Console& console() { return console_; }
  Heap& heap() { return heap_; }
  DosMemory& dos_memory() { return dos_memory_; }
  DosFiles& files() { return files_; }
  Environment& env() { return env_; }
  Random& random() { return random_; }
  // Number of the next retrace to begin (retraces counted from power-on).
  int64_t NextRetrace() const { return next_retrace_; }
  // The number of the retrace that began last, counted from the last entry
  // to mode 13h (0: the first retrace after it). Read when a retrace begins
  // (MachineHost::retrace_begin), it numbers the frame the viewer now sees.
  int64_t GraphicsFrame() const { return next_retrace_ - 1 - vga_->GraphicsRetraceBase(); }
  bool InInterrupt() const { return in_events_; }

  // BIOS interrupt 16h: function 01h (peek) and 00h (wait and remove).
  std::optional<Key> BiosPeekKey() const { return keyboard_.Peek(); }
  Key BiosReadKey();

  // Devices that produce output over time (the sound card) are told of
  // every step of the clock; the card renders what falls before it then,
  // unless it holds its frames in batches (Gf1::Step).
  void AddTimedDevice(std::function<void(Time)> advance) { timed_.push_back(std::move(advance)); }

 private:
  void RunEventsUntil(Time t, bool inclusive);
  void CatchUpWithHost();
  // The card, when it is what answers at the port and no observer watches.
  Gf1* CardAt(uint16_t port) const {
    PortDevice* device = ports_.Unobserved(port);
    return device != nullptr && device == gf1_.get() ? gf1_.get() : nullptr;
  }
  // The card, for a port of its own while direct_card_ is set: no lookup
  // in the port table and no look at the clock mode.
  Gf1* DirectCard(uint16_t port) const {
    return direct_card_ != nullptr && direct_card_->Answers(port) ? direct_card_ : nullptr;
  }
  // Sets direct_allowed_ after a change of the clock mode or of the bus,
  // and direct_card_ with it.
  void UpdateDirectCard();
  // Sets direct_card_ after the clock or the card moved.
  void RefreshDirectCard() { direct_card_ = direct_allowed_ && gf1_->UpToDateAt(now_) ? gf1_.get() : nullptr; }
  // The accesses that do not go straight to the card: the machine first
  // catches up with the host in real time.
  uint8_t BusIn8(uint16_t port);
  void BusOut8(uint16_t port, uint8_t value);
  uint16_t BusIn16(uint16_t port);
  void BusOut16(uint16_t port, uint16_t value);
  // The host clock on the machine's time line. A gap longer than
  // kPauseThreshold since the machine clock's last step moves the origin
  // forward by the whole gap: the time line resumes at the machine clock.
  Time RealNow();
  // Hands control to the host (MachineHost::pump) once the pump interval
  // has passed since it last had it.
  void PumpHost();
  void DeliverInterrupts();
  void BiosTimerHandler();

  MachineConfig config_;
  MachineHost host_;
  std::shared_ptr<HostClock> host_clock_;
  Time now_ = 0;
  Time origin_ = 0;  // host clock time of machine time 0, in real time
  int64_t pauses_ = 0;
  Time paused_time_ = 0;
  int64_t sleeps_ = 0;
  Time last_pump_ = 0;
  PortBus ports_;
  Pic pic_;
  Pit pit_;
  std::unique_ptr<Vga> vga_;
  std::unique_ptr<Gf1> gf1_;
  // Whether every access to the card's ports may go straight to it: in
  // virtual time (Sync does nothing), with no observer on the bus, the card
  // what answers at every one of its ports, and none of them the interrupt
  // controller's command port (whose writes deliver interrupts).
  bool direct_allowed_ = false;
  // The card while that holds and it is up to date with the clock (it held
  // back no frames at the last step): its writes then need no AdvanceTo.
  // Null otherwise.
  Gf1* direct_card_ = nullptr;
  KeyboardBuffer keyboard_;
  Console console_;
  Heap heap_;
  DosMemory dos_memory_;
  DosFiles files_;
  Environment env_;
  Random random_;
  std::array<InterruptHandler, 256> vectors_;
  std::vector<std::function<void(Time)>> timed_;
  bool interrupts_enabled_ = true;
  bool in_events_ = false;
  int64_t interrupt_count_ = 0;
  uint32_t bios_ticks_ = 0;
  int64_t next_retrace_ = 0;                       // number of the next retrace to begin
  Time next_retrace_time_ = Vga::RetraceBegin(0);  // when it begins, kept as it changes
};

}  // namespace platform
