// The GF1 wavetable synthesiser of the sound card, in software.
//
// The card plays samples held in its own 1 MiB memory on up to 32 voices.
// It is reached only through its ports: a voice select, a register select
// and a data port pair give access to the voice and global registers, and a
// DRAM data port reads or writes one byte of card memory. The card renders
// its output frames on the machine clock: before any access changes or reads
// its state it brings itself up to the machine's current time, so every
// register write takes effect at its own instant.
//
// The card's interrupt line is not wired to the interrupt controller: the
// voices set their interrupt flags, which read back through the IRQ status
// port and the IRQ source register (reading the latter clears them), but no
// IRQ is ever raised. The player uses no card interrupts and reads those
// flags only to clear them when it resets the card. There is no DMA, no
// sampling, no timer and no MIDI: registers of those are kept as written
// and do nothing (see the members below).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/port_bus.h"
#include "platform/zeroed_array.h"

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

// Ports, relative to the card's base port.
namespace gf1port {
constexpr uint16_t kMixControl = 0x000;
constexpr uint16_t kIrqStatus = 0x006;
constexpr uint16_t kVoiceSelect = 0x102;
constexpr uint16_t kRegisterSelect = 0x103;
constexpr uint16_t kDataLow = 0x104;
constexpr uint16_t kDataHigh = 0x105;
constexpr uint16_t kDramData = 0x107;
// The card answers at base + 0..Fh and, its synthesiser, at base + 100h..10Fh:
// the offsets with no bits outside kOffsetBits.
constexpr uint16_t kBlockPorts = 16;
constexpr uint16_t kSynthesiserBlock = 0x100;
constexpr uint16_t kOffsetBits = kSynthesiserBlock | (kBlockPorts - 1);
}  // namespace gf1port

// Register numbers (written to the register select port).
namespace gf1reg {
constexpr uint8_t kVoiceControl = 0x00;
constexpr uint8_t kFrequency = 0x01;
constexpr uint8_t kLoopStartHigh = 0x02;
constexpr uint8_t kLoopStartLow = 0x03;
constexpr uint8_t kEndHigh = 0x04;
constexpr uint8_t kEndLow = 0x05;
constexpr uint8_t kRampRate = 0x06;
constexpr uint8_t kRampStart = 0x07;
constexpr uint8_t kRampEnd = 0x08;
constexpr uint8_t kVolume = 0x09;
constexpr uint8_t kAddressHigh = 0x0A;
constexpr uint8_t kAddressLow = 0x0B;
constexpr uint8_t kPan = 0x0C;
constexpr uint8_t kRampControl = 0x0D;
constexpr uint8_t kActiveVoices = 0x0E;
constexpr uint8_t kDmaControl = 0x41;
constexpr uint8_t kDmaStart = 0x42;
constexpr uint8_t kDramAddressLow = 0x43;
constexpr uint8_t kDramAddressHigh = 0x44;
constexpr uint8_t kTimerControl = 0x45;
constexpr uint8_t kTimer1Count = 0x46;
constexpr uint8_t kTimer2Count = 0x47;
constexpr uint8_t kSamplingFrequency = 0x48;
constexpr uint8_t kSamplingControl = 0x49;
constexpr uint8_t kJoystickTrim = 0x4B;
constexpr uint8_t kReset = 0x4C;
constexpr uint8_t kReadVoice = 0x80;  // 80h + n reads back voice register n
constexpr uint8_t kIrqSource = 0x8F;
}  // namespace gf1reg

// Bits of the voice control register (00h).
namespace voicectl {
constexpr uint8_t kStopped = 0x01;
constexpr uint8_t kStop = 0x02;
constexpr uint8_t k16Bit = 0x04;
constexpr uint8_t kLoop = 0x08;
constexpr uint8_t kBidirectional = 0x10;
constexpr uint8_t kIrqEnable = 0x20;   // wave (address bound) interrupt
constexpr uint8_t kBackward = 0x40;    // direction
constexpr uint8_t kIrqPending = 0x80;  // read only
}  // namespace voicectl

// Bits of the volume ramp control register (0Dh).
namespace rampctl {
constexpr uint8_t kStopped = 0x01;
constexpr uint8_t kStop = 0x02;
constexpr uint8_t kRollover = 0x04;
constexpr uint8_t kLoop = 0x08;
constexpr uint8_t kBidirectional = 0x10;
constexpr uint8_t kIrqEnable = 0x20;
constexpr uint8_t kDecreasing = 0x40;  // direction
constexpr uint8_t kIrqPending = 0x80;  // read only
}  // namespace rampctl

// Fields of the ramp rate register (06h): the increment, and in bits 7..6
// the rate (one step every 1, 8, 64 or 512 frames).
constexpr uint8_t kRampIncrementMask = 0x3F;
constexpr int kRampRateShift = 6;

// The active voices register (0Eh): the count less one in bits 4..0; bits
// 7..6 are written as 1.
constexpr uint8_t kActiveVoicesMask = 0x1F;
constexpr uint8_t kActiveVoicesFixedBits = 0xC0;

// The pan register (0Ch) holds a position 0..15.
constexpr uint8_t kPanMask = 0x0F;

// The DRAM address high register (44h) holds address bits 19..16.
constexpr uint8_t kDramAddressHighMask = 0x0F;

// Bits of the reset register (4Ch).
constexpr uint8_t kResetRun = 0x01;
constexpr uint8_t kResetDacEnable = 0x02;
constexpr uint8_t kResetIrqEnable = 0x04;

// Bits of the mix control port (base + 0).
constexpr uint8_t kMixLineInOff = 0x01;
constexpr uint8_t kMixLineOutOff = 0x02;
constexpr uint8_t kMixMicInOn = 0x04;
constexpr uint8_t kMixLatchesOn = 0x08;

// Bits of the IRQ status port (base + 6) the synthesiser sets.
namespace irqstatus {
constexpr uint8_t kWave = 0x20;
constexpr uint8_t kRamp = 0x40;
}  // namespace irqstatus

// The IRQ source register (8Fh): the voice in bits 4..0, and a bit that is
// clear while that voice's interrupt of its kind is pending.
namespace irqsource {
constexpr uint8_t kVoiceMask = 0x1F;
constexpr uint8_t kNoRamp = 0x20;
constexpr uint8_t kNoWave = 0x40;
constexpr uint8_t kAlwaysSet = 0x80;
constexpr uint8_t kNone = kAlwaysSet | kNoWave | kNoRamp;  // E0h
}  // namespace irqsource

// The synthesiser serves one voice slot every 1/617400 s; with n active
// voices a frame takes n slots.
constexpr int64_t kGf1SlotRate = 617400;
constexpr int kGf1Voices = 32;
constexpr int kGf1MinActiveVoices = 14;

// The linear gain of a 12-bit logarithmic volume: (256 + m) * 2^e / 2^24.
constexpr float Gf1Gain(uint16_t volume12) {
  return static_cast<float>((256u + (volume12 & 0xFFu)) * (1u << ((volume12 >> 8) & 15u))) / 16777216.0f;
}

// Pan law: attenuation in volume units, the left side at 15 - pan, the right
// side at pan.
constexpr std::array<uint16_t, 16> kGf1PanAttenuation = {4095, 500, 372, 297, 244, 203, 169, 141,
                                                         116,  94,  75,  57,  41,  26,  13,  0};

// A voice's registers as the card holds them: what the read-back registers
// (80h + n) would give, without the irq bits taken or the card rendered.
struct Gf1VoiceRegisters {
  uint8_t control = 0;       // 00h, with kIrqPending while a wave interrupt waits
  uint16_t frequency = 0;    // 01h
  uint32_t loop_start = 0;   // 20.9 fixed point, as the register pairs hold it
  uint32_t end = 0;          // 20.9
  uint32_t position = 0;     // 20.9
  uint16_t volume = 0;       // 12-bit logarithmic
  uint8_t pan = 0;           // 0..15
  uint8_t ramp_control = 0;  // 0Dh, with kIrqPending while a ramp interrupt waits
  uint8_t ramp_rate = 0, ramp_start = 0, ramp_end = 0;
  bool operator==(const Gf1VoiceRegisters&) const = default;
};

class Gf1 final : public PortDevice {
 public:
  Gf1(Machine& machine, uint16_t base);
  ~Gf1() override;
  Gf1(const Gf1&) = delete;
  Gf1& operator=(const Gf1&) = delete;

  uint16_t Base() const { return base_; }
  // Whether the port is one of the card's (base + 0..Fh, base + 100h..10Fh,
  // with 16-bit wrap-around).
  bool Answers(uint16_t port) const {
    return (static_cast<uint16_t>(port - base_) & static_cast<uint16_t>(~gf1port::kOffsetBits)) == 0;
  }
  // The port accesses of every register access and every uploaded byte are
  // defined below, in this header, so that the machine's port access, which
  // calls them directly, takes them in line.
  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;
  // A 16-bit read of the low data port reads a whole register.
  uint16_t In16(uint16_t port) override;
  // A 16-bit write is, as on the ISA bus, the low byte to the port and the
  // high byte to the next, which completes the register.
  void Out16(uint16_t port, uint16_t value) override {
    AdvanceTo(*now_);
    if (Out16UpToDate(port, value)) return;
    Out8(port, static_cast<uint8_t>(value));
    Out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
  }
  // The writes to the register select, data and DRAM data ports, which make
  // up nearly all of the card's traffic, for a caller that knows the card
  // up to date with the clock (UpToDateAt): Out8 and Out16 less their
  // AdvanceTo. False, having done nothing, for any other port.
  bool OutUpToDate(uint16_t port, uint8_t value);
  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a port and its value, as in Out16
  bool Out16UpToDate(uint16_t port, uint16_t value);
  // The port writes of `count` one-byte uploads to card memory, in one
  // call, for a caller that knows the card up to date with the clock (as
  // OutUpToDate): for byte k, register select 43h, bits 15..0 of address + k
  // as a 16-bit write at the low data port, register select 44h, bits
  // 19..16 at the high data port, and the byte at the DRAM data port
  // (address + k wraps at 1 MiB). The card is left as those writes leave
  // it: the bytes in memory, the DRAM address registers at the last byte's
  // address, register 44h selected and the data latch holding the low byte
  // of the last 16-bit write.
  void UploadUpToDate(uint32_t address, const uint8_t* bytes, size_t count);
  // Whether the card has rendered all it had to before time t: an access at
  // t then renders nothing.
  bool UpToDateAt(Time t) const { return t <= advanced_to_; }

  // Renders the output frames that fall before machine time t and hands
  // them to the sink. Every port access comes here first: at the same
  // instant as the last, or before the next frame is due, nothing happens.
  void AdvanceTo(Time t) {
    if (t > advanced_to_) AdvanceFrames(t);
  }
  // The machine's step to time t. With no batch (the default) the card
  // renders what falls before t, as AdvanceTo does; with a batch of n frames
  // it holds frames back while fewer than n are due, until the next port
  // access, change of sink or muting, or AdvanceTo renders them: the same
  // frames, in longer runs, at less cost a frame. For output that needs no
  // promptness (a file rendered in virtual time).
  void Step(Time t) {
    if (t > batch_due_) AdvanceTo(t);
  }
  void SetBatchFrames(int frames);
  // Both first render the frames that fall before now, for the old sink
  // and with the old muting.
  void SetSink(AudioSink* sink) {
    AdvanceTo(*now_);
    sink_ = sink;
  }
  // Voices whose bit is set run as ever but are left out of the output.
  void SetMutedVoices(uint32_t mask) {
    AdvanceTo(*now_);
    muted_voices_ = mask;
  }
  // Frames a second at the current active-voice count (rounded to whole Hz
  // where 617400 / voices is not whole; frames are placed exactly).
  uint32_t OutputRate() const;
  int ActiveVoices() const { return active_voices_; }
  // Machine time at which the next frame to be rendered falls.
  Time NextFrameTime() const;
  ZeroedArray<uint8_t>& Memory() { return memory_; }

  // For a viewer: the card's state as of the last frame it rendered, read
  // without rendering (no AdvanceTo), without taking an interrupt flag and
  // without touching a select register: a port read does all three.
  const ZeroedArray<uint8_t>& Memory() const { return memory_; }
  Gf1VoiceRegisters VoiceRegisters(int voice) const {
    const Voice& v = voices_[static_cast<size_t>(voice) & (kGf1Voices - 1)];
    return {.control =
                static_cast<uint8_t>((v.control & ~voicectl::kIrqPending) | (v.wave_irq ? voicectl::kIrqPending : 0)),
            .frequency = v.frequency,
            .loop_start = v.loop_start,
            .end = v.end,
            .position = v.position,
            .volume = v.volume,
            .pan = v.pan,
            .ramp_control = static_cast<uint8_t>((v.ramp_control & ~rampctl::kIrqPending) |
                                                 (v.ramp_irq ? rampctl::kIrqPending : 0)),
            .ramp_rate = v.ramp_rate,
            .ramp_start = v.ramp_start,
            .ramp_end = v.ramp_end};
  }
  // The reset register (4Ch) and the mix control port as last written.
  uint8_t ResetRegister() const { return reset_; }
  uint8_t MixControl() const { return static_cast<uint8_t>(mix_control_); }

 private:
  // One voice. Addresses are 20.9 fixed point: bits 28..9 the byte address,
  // bits 8..0 the fraction, as the register pairs hold them.
  struct Voice {
    uint8_t control = voicectl::kStopped | voicectl::kStop;
    uint16_t frequency = 0;
    uint32_t loop_start = 0;
    uint32_t end = 0;
    uint32_t position = 0;
    uint8_t ramp_rate = 0;
    uint8_t ramp_start = 0;
    uint8_t ramp_end = 0;
    uint16_t volume = 0;  // 12-bit logarithmic
    uint8_t pan = 7;
    uint8_t ramp_control = rampctl::kStopped | rampctl::kStop;
    uint32_t ramp_count = 0;  // frames since the ramp last stepped
    bool wave_irq = false;
    bool ramp_irq = false;
    float gain_left = 0;
    float gain_right = 0;
  };

  Voice& Selected() { return voices_[voice_select_ & (kGf1Voices - 1)]; }
  uint8_t SelectedRegister() const { return static_cast<uint8_t>(register_select_); }
  uint8_t ReadData(bool high);
  void WriteDataHigh(uint8_t value);
  void WriteData(uint8_t high);
  uint16_t ReadRegister(uint8_t reg);
  void WriteRegister(uint8_t reg, uint16_t value);
  void WriteVoiceRegister(Voice& v, uint8_t reg, uint16_t value);
  void SetActiveVoices(uint8_t value);
  void SetReset(uint8_t value);
  uint8_t TakeIrqSource();
  uint8_t IrqStatus() const;
  uint32_t DramAddress() const { return dram_address_ | (dram_high_ & kDramAddressHighMask) << 16; }

  int64_t FramesBefore(Time t) const;
  void AdvanceFrames(Time t);
  // Sets next_frame_ and batch_due_ from epoch_ and frames_done_.
  void Schedule();
  // Whether the voice's address or its volume ramp moves: a voice with
  // neither does nothing, and most voices of a song are idle most of the
  // time.
  static bool WaveRuns(const Voice& v) { return !(v.control & (voicectl::kStopped | voicectl::kStop)); }
  static bool RampRuns(const Voice& v) {
    return !(v.ramp_control & (rampctl::kStopped | rampctl::kStop)) && (v.ramp_rate & kRampIncrementMask);
  }
  static bool Runs(const Voice& v) { return WaveRuns(v) || RampRuns(v); }
  void Render(int64_t frames);
  void RenderVoice(Voice& v, float* mix, int frames, bool audible);
  void Play(Voice& v, float* mix, int frames);
  void HitAddressBound(Voice& v);
  void StepRamp(Voice& v);
  static void UpdateGains(Voice& v);

  Machine& machine_;
  const Time* now_;  // the machine's clock
  uint16_t base_;
  AudioSink* sink_ = nullptr;
  uint32_t muted_voices_ = 0;
  ZeroedArray<uint8_t> memory_;  // reads as zeros where nothing was written

  std::array<Voice, kGf1Voices> voices_{};
  // What the port writes of a register write or an upload set is held in
  // 32-bit words, though the values are bytes and a 16-bit address: a store
  // of a byte or a 16-bit word may alias the machine's state and the
  // player's (the port base), which the machine's in-line accesses would
  // then read again at every access.
  uint32_t voice_select_ = 0;
  uint32_t register_select_ = 0;
  uint32_t data_low_ = 0;  // low byte latched at the data port until the high byte arrives
  uint32_t mix_control_ = 0;
  uint8_t reset_ = 0;  // register 4Ch: held in reset at power-on
  uint8_t active_register_ = kActiveVoicesFixedBits | (kGf1MinActiveVoices - 1);
  int active_voices_ = kGf1MinActiveVoices;
  uint32_t dram_address_ = 0;  // bits 15..0 of the DRAM address
  uint32_t dram_high_ = 0;     // bits 19..16
  // Kept only to be read back (registers 42h and 45h): no DMA runs and no
  // card timer counts.
  uint16_t dma_start_ = 0;
  uint8_t timer_control_ = 0;
  // Kept as written and never read (registers 46h, 47h, 48h and 4Bh, which
  // read back as 0): no timer, no sampling, no joystick.
  uint8_t timer1_ = 0, timer2_ = 0;
  uint8_t sampling_frequency_ = 0;
  uint8_t joystick_trim_ = 0;

  // Frame timing: frame n of the current epoch falls at
  // TickTime(epoch_, n, kGf1SlotRate, active_voices_).
  Time epoch_ = 0;
  int64_t frames_done_ = 0;  // frames rendered in this epoch
  Time advanced_to_ = 0;
  Time next_frame_ = 0;  // NextFrameTime(), kept as epoch_ and frames_done_ change
  int batch_frames_ = 0;
  Time batch_due_ = 0;  // Step renders past this: next_frame_, or the batch's last frame
  std::vector<float> mix_;
};

inline uint8_t Gf1::In8(uint16_t port) {
  AdvanceTo(*now_);
  switch (static_cast<uint16_t>(port - base_)) {
    case gf1port::kIrqStatus:
      return IrqStatus();
    case gf1port::kVoiceSelect:
      return static_cast<uint8_t>(voice_select_);
    case gf1port::kRegisterSelect:
      return static_cast<uint8_t>(register_select_);
    case gf1port::kDataLow:
      return ReadData(false);
    case gf1port::kDataHigh:
      return ReadData(true);
    case gf1port::kDramData:
      return memory_[DramAddress()];
    default:
      return 0xFF;  // write-only (mix control) or nothing behind the port
  }
}

// The high byte completes a word register; a byte register takes it whole.
// The DRAM address registers, written for every uploaded byte, are taken
// here, as WriteRegister takes them.
inline void Gf1::WriteDataHigh(uint8_t value) {
  switch (register_select_) {
    case gf1reg::kDramAddressLow:  // a word register
      dram_address_ = data_low_ | uint32_t{value} << 8;
      break;
    case gf1reg::kDramAddressHigh:  // a byte register
      dram_high_ = value & kDramAddressHighMask;
      break;
    default:
      WriteData(value);
      break;
  }
}

inline void Gf1::Out8(uint16_t port, uint8_t value) {
  AdvanceTo(*now_);
  if (OutUpToDate(port, value)) return;
  const uint16_t offset = static_cast<uint16_t>(port - base_);
  if (offset == gf1port::kVoiceSelect)
    voice_select_ = value;
  else if (offset == gf1port::kMixControl)
    mix_control_ = value;
}

// The register select, the data ports and the DRAM data port: every port
// write of an upload and of a register write. Tests in the order of their
// frequency in uploads and register writes: cheaper than a jump table at
// every place the machine takes this in line.
inline bool Gf1::OutUpToDate(uint16_t port, uint8_t value) {
  const uint16_t offset = static_cast<uint16_t>(port - base_);
  if (offset == gf1port::kRegisterSelect)
    register_select_ = value;
  else if (offset == gf1port::kDataHigh)
    WriteDataHigh(value);
  else if (offset == gf1port::kDramData)
    memory_[DramAddress()] = value;
  else if (offset == gf1port::kDataLow)
    data_low_ = value;
  else
    return false;
  return true;
}

// Both bytes at once at the low data port: the low byte latched, the high
// byte completing the register, as two byte writes do.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a port and its value, as in Out16
inline bool Gf1::Out16UpToDate(uint16_t port, uint16_t value) {
  if (static_cast<uint16_t>(port - base_) != gf1port::kDataLow) return false;
  data_low_ = value & 0xFFu;
  WriteDataHigh(static_cast<uint8_t>(value >> 8));
  return true;
}

}  // namespace platform
