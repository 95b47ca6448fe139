#include "platform/gf1.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/gf1_play.h"
#include "platform/machine.h"

namespace platform {

namespace {

static_assert(kGf1AddressMask == kGf1MemoryBytes - 1);
constexpr uint32_t kPositionMask = 0x1FFFFFFF;  // 20 address bits, 9 fraction bits
constexpr uint16_t kLoopFractionMask = 0xFFE0;  // loop start/end keep fraction bits 8..5
constexpr int kChunkFrames = 1024;
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// Gain of every 12-bit volume, with 0 for no level at all: a side whose
// volume the pan law attenuates to 0 or below is silent.
struct GainTable {
  std::array<float, 4096> gain{};
  GainTable() {
    for (uint16_t v = 1; v < 4096; ++v) gain[v] = Gf1Gain(v);
  }
};
const GainTable kGains;

float SideGain(int level) { return level <= 0 ? 0.0f : kGains.gain[static_cast<size_t>(level)]; }

bool IsWordRegister(uint8_t reg) {
  switch (static_cast<uint8_t>(reg & ~gf1reg::kReadVoice)) {
    case gf1reg::kFrequency:
    case gf1reg::kLoopStartHigh:
    case gf1reg::kLoopStartLow:
    case gf1reg::kEndHigh:
    case gf1reg::kEndLow:
    case gf1reg::kVolume:
    case gf1reg::kAddressHigh:
    case gf1reg::kAddressLow:
      return true;
    default:
      return reg == gf1reg::kDmaStart || reg == gf1reg::kDramAddressLow;
  }
}

// A register pair as it shows a 20.9 address: high = bits 28..16 of the
// position (address bits 19..7), low = bits 15..0.
uint16_t HighPart(uint32_t position) { return static_cast<uint16_t>((position >> 16) & 0x1FFF); }
uint16_t LowPart(uint32_t position) { return static_cast<uint16_t>(position); }
uint32_t WithHigh(uint32_t position, uint16_t high) {
  return ((static_cast<uint32_t>(high & 0x1FFF) << 16) | (position & 0xFFFF));
}
uint32_t WithLow(uint32_t position, uint16_t low) { return (position & 0x1FFF0000) | low; }

// 1, 8, 64 or 512 frames.
uint32_t RampInterval(uint8_t rate) { return 1u << (3 * (rate >> kRampRateShift)); }

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Zeros n floats in a loop of stores: GCC would make the fill of a few
// dozen frames, the usual size of a render, a `rep stos` or a call, whose
// start costs more than the stores.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif
void Silence(float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = 0.0f;
}

}  // namespace

Gf1::Gf1(Machine& machine, uint16_t base)
    : machine_(machine), now_(machine.NowAddress()), base_(base), memory_(kGf1MemoryBytes), mix_(2 * kChunkFrames) {
  machine_.Ports().Attach(base_, gf1port::kBlockPorts, this);
  machine_.Ports().Attach(static_cast<uint16_t>(base_ + gf1port::kSynthesiserBlock), gf1port::kBlockPorts, this);
  epoch_ = advanced_to_ = next_frame_ = batch_due_ = machine_.Now();
  for (Voice& v : voices_) UpdateGains(v);
}

Gf1::~Gf1() { machine_.Ports().Detach(this); }

// ---------------------------------------------------------------- ports

// The data ports (the rest of In8 and Out8 is in the header).
uint8_t Gf1::ReadData(bool high) {
  if (!high)  // byte registers answer at the high data port only
    return IsWordRegister(SelectedRegister()) ? static_cast<uint8_t>(ReadRegister(SelectedRegister())) : 0;
  uint16_t value = ReadRegister(SelectedRegister());
  return static_cast<uint8_t>(IsWordRegister(SelectedRegister()) ? value >> 8 : value);
}

void Gf1::WriteData(uint8_t high) {
  WriteRegister(SelectedRegister(),
                IsWordRegister(SelectedRegister()) ? static_cast<uint16_t>(data_low_ | (high << 8)) : high);
}

uint16_t Gf1::In16(uint16_t port) {
  if (static_cast<uint16_t>(port - base_) != gf1port::kDataLow) return PortDevice::In16(port);
  AdvanceTo(*now_);
  uint16_t value = ReadRegister(SelectedRegister());
  return IsWordRegister(SelectedRegister()) ? value : static_cast<uint16_t>(value << 8);
}

void Gf1::UploadUpToDate(uint32_t address, const uint8_t* bytes, size_t count) {
  if (count == 0) return;
  address &= kGf1AddressMask;
  for (size_t done = 0; done < count;) {
    const size_t n = std::min(count - done, kGf1MemoryBytes - address);
    std::memcpy(memory_.data() + address, bytes + done, n);
    done += n;
    address = static_cast<uint32_t>((address + n) & kGf1AddressMask);
  }
  const uint32_t last = (address - 1) & kGf1AddressMask;
  register_select_ = gf1reg::kDramAddressHigh;
  data_low_ = last & 0xFFu;
  dram_address_ = last & 0xFFFFu;
  dram_high_ = (last >> 16) & kDramAddressHighMask;
}

// ---------------------------------------------------------------- registers

uint16_t Gf1::ReadRegister(uint8_t reg) {
  Voice& v = Selected();
  switch (reg) {
    case gf1reg::kReadVoice + gf1reg::kVoiceControl:
      return static_cast<uint8_t>((v.control & ~voicectl::kIrqPending) | (v.wave_irq ? voicectl::kIrqPending : 0));
    case gf1reg::kReadVoice + gf1reg::kFrequency:
      return v.frequency;
    case gf1reg::kReadVoice + gf1reg::kLoopStartHigh:
      return HighPart(v.loop_start);
    case gf1reg::kReadVoice + gf1reg::kLoopStartLow:
      return LowPart(v.loop_start);
    case gf1reg::kReadVoice + gf1reg::kEndHigh:
      return HighPart(v.end);
    case gf1reg::kReadVoice + gf1reg::kEndLow:
      return LowPart(v.end);
    case gf1reg::kReadVoice + gf1reg::kRampRate:
      return v.ramp_rate;
    case gf1reg::kReadVoice + gf1reg::kRampStart:
      return v.ramp_start;
    case gf1reg::kReadVoice + gf1reg::kRampEnd:
      return v.ramp_end;
    case gf1reg::kReadVoice + gf1reg::kVolume:
      return static_cast<uint16_t>(v.volume << 4);
    case gf1reg::kReadVoice + gf1reg::kAddressHigh:
      return HighPart(v.position);
    case gf1reg::kReadVoice + gf1reg::kAddressLow:
      return LowPart(v.position);
    case gf1reg::kReadVoice + gf1reg::kPan:
      return v.pan;
    case gf1reg::kReadVoice + gf1reg::kRampControl:
      return static_cast<uint8_t>((v.ramp_control & ~rampctl::kIrqPending) | (v.ramp_irq ? rampctl::kIrqPending : 0));
    case gf1reg::kReadVoice + gf1reg::kActiveVoices:
      return active_register_;
    case gf1reg::kIrqSource:
      return TakeIrqSource();
    case gf1reg::kDmaStart:
      return dma_start_;
    case gf1reg::kDramAddressLow:
      return static_cast<uint16_t>(dram_address_);
    case gf1reg::kDramAddressHigh:
      return static_cast<uint16_t>(dram_high_);
    case gf1reg::kTimerControl:
      return timer_control_;
    case gf1reg::kReset:
      return reset_;
    case gf1reg::kDmaControl:       // no DMA: nothing to acknowledge
    case gf1reg::kSamplingControl:  // no sampling
    default:
      return 0;
  }
}

void Gf1::WriteRegister(uint8_t reg, uint16_t value) {
  if (reg < gf1reg::kActiveVoices) {  // 00h..0Dh: the selected voice's registers
    WriteVoiceRegister(Selected(), reg, value);
    return;
  }
  const uint8_t byte = static_cast<uint8_t>(value);
  switch (reg) {
    case gf1reg::kActiveVoices:
      SetActiveVoices(byte);
      break;
    case gf1reg::kDmaStart:
      dma_start_ = value;
      break;
    case gf1reg::kDramAddressLow:
      dram_address_ = value;
      break;
    case gf1reg::kDramAddressHigh:
      dram_high_ = byte & kDramAddressHighMask;
      break;
    case gf1reg::kTimerControl:
      timer_control_ = byte;
      break;
    case gf1reg::kTimer1Count:
      timer1_ = byte;
      break;
    case gf1reg::kTimer2Count:
      timer2_ = byte;
      break;
    case gf1reg::kSamplingFrequency:
      sampling_frequency_ = byte;
      break;
    case gf1reg::kJoystickTrim:
      joystick_trim_ = byte;
      break;
    case gf1reg::kReset:
      SetReset(byte);
      break;
    default:
      break;  // DMA and sampling control, read forms: no effect
  }
}

void Gf1::WriteVoiceRegister(Voice& v, uint8_t reg, uint16_t value) {
  const uint8_t byte = static_cast<uint8_t>(value);
  switch (reg) {
    case gf1reg::kVoiceControl:
      v.control = byte & ~voicectl::kIrqPending;  // read only
      break;
    case gf1reg::kFrequency:
      v.frequency = value;
      break;
    case gf1reg::kLoopStartHigh:
      v.loop_start = WithHigh(v.loop_start, value);
      break;
    case gf1reg::kLoopStartLow:
      v.loop_start = WithLow(v.loop_start, value & kLoopFractionMask);
      break;
    case gf1reg::kEndHigh:
      v.end = WithHigh(v.end, value);
      break;
    case gf1reg::kEndLow:
      v.end = WithLow(v.end, value & kLoopFractionMask);
      break;
    case gf1reg::kRampRate:
      v.ramp_rate = byte;
      break;
    case gf1reg::kRampStart:
      v.ramp_start = byte;
      break;
    case gf1reg::kRampEnd:
      v.ramp_end = byte;
      break;
    case gf1reg::kVolume:
      v.volume = static_cast<uint16_t>(value >> 4);
      UpdateGains(v);
      break;
    case gf1reg::kAddressHigh:
      v.position = WithHigh(v.position, value);
      break;
    case gf1reg::kAddressLow:
      v.position = WithLow(v.position, value);
      break;
    case gf1reg::kPan:
      v.pan = byte & kPanMask;
      UpdateGains(v);
      break;
    case gf1reg::kRampControl:
      v.ramp_control = byte & ~rampctl::kIrqPending;
      // A ramp counts its rate period from the moment it starts.
      if (!(byte & (rampctl::kStopped | rampctl::kStop))) v.ramp_count = 0;
      break;
    default:
      break;
  }
}

void Gf1::SetActiveVoices(uint8_t value) {
  active_register_ = value;
  int voices = std::max((value & kActiveVoicesMask) + 1, kGf1MinActiveVoices);
  if (voices == active_voices_) return;
  // The frame clock changes: frames from now on fall on the new rate,
  // counted from this instant (everything before it is already rendered).
  active_voices_ = voices;
  epoch_ = advanced_to_;
  frames_done_ = 0;
  Schedule();
}

void Gf1::SetReset(uint8_t value) {
  reset_ = value;
  if (value & kResetRun) return;
  // Held in reset: every voice and every ramp stops, pending interrupts go.
  for (Voice& v : voices_) {
    v.control |= voicectl::kStopped | voicectl::kStop;
    v.ramp_control |= rampctl::kStopped | rampctl::kStop;
    v.wave_irq = v.ramp_irq = false;
  }
}

// Register 8Fh: the lowest voice with an interrupt pending, bits 4..0; bit 6
// clear for its address (wave) interrupt, bit 5 clear for its ramp
// interrupt; reading it clears that voice's interrupts. None pending: E0h.
uint8_t Gf1::TakeIrqSource() {
  for (int i = 0; i < kGf1Voices; ++i) {
    Voice& v = voices_[i];
    if (!v.wave_irq && !v.ramp_irq) continue;
    uint8_t source = static_cast<uint8_t>(irqsource::kAlwaysSet | (v.wave_irq ? 0 : irqsource::kNoWave) |
                                          (v.ramp_irq ? 0 : irqsource::kNoRamp) | i);
    v.wave_irq = v.ramp_irq = false;
    return source;
  }
  return irqsource::kNone;
}

// Port base + 6: bit 5 an address interrupt pending, bit 6 a ramp interrupt.
uint8_t Gf1::IrqStatus() const {
  uint8_t status = 0;
  for (const Voice& v : voices_) {
    if (v.wave_irq) status |= irqstatus::kWave;
    if (v.ramp_irq) status |= irqstatus::kRamp;
  }
  return status;
}

void Gf1::UpdateGains(Voice& v) {
  v.gain_left = SideGain(v.volume - kGf1PanAttenuation[15 - v.pan]);
  v.gain_right = SideGain(v.volume - kGf1PanAttenuation[v.pan]);
}

// ---------------------------------------------------------------- timing

uint32_t Gf1::OutputRate() const { return static_cast<uint32_t>((kGf1SlotRate + active_voices_ / 2) / active_voices_); }

Time Gf1::NextFrameTime() const { return TickTime(epoch_, frames_done_, kGf1SlotRate, active_voices_); }

void Gf1::SetBatchFrames(int frames) {
  batch_frames_ = std::max(frames, 0);
  Schedule();
}

void Gf1::Schedule() {
  next_frame_ = NextFrameTime();
  // Frame frames_done_ + n falls at or before batch_due_: n + 1 frames are due past it.
  batch_due_ =
      batch_frames_ == 0 ? next_frame_ : TickTime(epoch_, frames_done_ + batch_frames_, kGf1SlotRate, active_voices_);
}

// Number of frames of this epoch that fall strictly before t: frame n falls
// at epoch + floor(n * ps * voices / 617400), which is < t exactly when
// n * ps * voices < (t - epoch) * 617400.
int64_t Gf1::FramesBefore(Time t) const {
  if (t <= epoch_) return 0;
  Wide per_frame = static_cast<Wide>(kPicosPerSecond) * active_voices_;
  return static_cast<int64_t>((static_cast<Wide>(t - epoch_) * kGf1SlotRate + per_frame - 1) / per_frame);
}

// Past advanced_to_: frames are due when the next one falls before t.
void Gf1::AdvanceFrames(Time t) {
  advanced_to_ = t;
  if (t <= next_frame_) return;
  Render(FramesBefore(t) - frames_done_);
  Schedule();
}

// ---------------------------------------------------------------- rendering

void Gf1::Render(int64_t frames) {
  // Sound leaves the card only while it runs with the output converter on
  // and line out is not switched off; the voices run whenever it is out of
  // reset.
  const bool running = reset_ & kResetRun;
  const bool audible = running && (reset_ & kResetDacEnable) && !(mix_control_ & kMixLineOutOff);
  while (frames > 0) {
    int n = static_cast<int>(std::min<int64_t>(frames, kChunkFrames));
    Silence(mix_.data(), 2 * n);
    if (running)
      for (int i = 0; i < active_voices_; ++i)
        if (Runs(voices_[i])) RenderVoice(voices_[i], mix_.data(), n, audible && !(muted_voices_ >> i & 1));
    if (sink_) sink_->Frames(mix_.data(), static_cast<size_t>(n), OutputRate());
    frames -= n;
    frames_done_ += n;
  }
}

// Runs one voice for `frames` frames. Each frame the voice outputs the
// sample at its position, steps its position and checks its bound; then its
// volume ramp counts the frame and steps when its period is complete. The
// frames go in runs that end at the next bound or ramp step, so the inner
// loop has no tests.
void Gf1::RenderVoice(Voice& v, float* mix, int frames, bool audible) {
  int done = 0;
  while (done < frames) {
    const bool wave_on = WaveRuns(v);
    const uint32_t interval = RampInterval(v.ramp_rate);
    const bool ramp_on = RampRuns(v);
    if (!wave_on && !ramp_on) return;

    int64_t to_bound = kNever;
    const int64_t step = v.frequency >> 1;  // fc / 1024 samples in 9 fraction bits
    if (wave_on) {
      const int64_t pos = v.position;
      if (!(v.control & voicectl::kBackward)) {
        const bool rolled_over = (v.ramp_control & rampctl::kRollover) && !(v.control & voicectl::kLoop);
        if (pos >= v.end)
          to_bound = rolled_over ? kNever : 1;
        else if (step > 0)
          to_bound = CeilDiv(v.end - pos, step);
      } else {
        // Going backward the bound is passed when the position falls
        // below the loop start, so both directions play [start, end).
        if (pos < v.loop_start)
          to_bound = 1;
        else if (step > 0)
          to_bound = (pos - v.loop_start) / step + 1;
      }
    }
    // A rate made faster while the ramp runs may leave the count past the
    // new period: the ramp then steps at the next frame.
    const int64_t to_ramp =
        ramp_on ? std::max<int64_t>(1, static_cast<int64_t>(interval) - static_cast<int64_t>(v.ramp_count)) : kNever;
    const int run = static_cast<int>(std::min<int64_t>({frames - done, to_bound, to_ramp}));

    if (wave_on) {
      if (audible && (v.gain_left != 0 || v.gain_right != 0)) {
        Play(v, mix + 2 * done, run);
      } else {
        const int64_t moved = step * run;
        v.position = static_cast<uint32_t>((v.control & voicectl::kBackward) ? v.position - moved : v.position + moved);
      }
      if (run == to_bound) HitAddressBound(v);
      v.position &= kPositionMask;
    }
    if (ramp_on) {
      v.ramp_count += static_cast<uint32_t>(run);
      if (run == to_ramp) {
        v.ramp_count = 0;
        StepRamp(v);
      }
    }
    done += run;
  }
}

void Gf1::Play(Voice& v, float* mix, int frames) {
  const Gf1Run run{.position = v.position,
                   .step = static_cast<uint32_t>(v.frequency >> 1),
                   .words = (v.control & voicectl::k16Bit) != 0,
                   .backward = (v.control & voicectl::kBackward) != 0};
  v.position = Gf1PlayRun(memory_.data(), run, mix, frames, v.gain_left, v.gain_right);
}

// The step that passed the bound has been taken: the end address (position
// >= end) going forward, the loop start (position < start) going backward.
void Gf1::HitAddressBound(Voice& v) {
  const bool backward = v.control & voicectl::kBackward;
  // The position may have wrapped below zero going backward.
  const int64_t pos = backward ? static_cast<int64_t>(static_cast<int32_t>(v.position)) : v.position;
  const int64_t start = v.loop_start, end = v.end;
  if (v.control & voicectl::kIrqEnable) v.wave_irq = true;
  if (v.control & voicectl::kLoop) {
    if (v.control & voicectl::kBidirectional) {
      // Turn round at the bound, the overshoot reflected.
      v.position = static_cast<uint32_t>(backward ? start + (start - pos) : end - (pos - end));
      v.control ^= voicectl::kBackward;
    } else {
      // Go on from the other bound with the overshoot.
      v.position = static_cast<uint32_t>(backward ? end - (start - pos) : start + (pos - end));
    }
  } else if (!backward && (v.ramp_control & rampctl::kRollover)) {
    // Rollover: the interrupt comes, the voice goes on past its end.
  } else {
    v.control |= voicectl::kStopped;
    v.position = static_cast<uint32_t>(backward ? start : end);
  }
}

void Gf1::StepRamp(Voice& v) {
  const int increment = v.ramp_rate & kRampIncrementMask;
  const int low = v.ramp_start << 4, high = v.ramp_end << 4;
  const bool down = v.ramp_control & rampctl::kDecreasing;
  int volume = v.volume + (down ? -increment : increment);
  if (down ? volume <= low : volume >= high) {
    if (v.ramp_control & rampctl::kIrqEnable) v.ramp_irq = true;
    if (v.ramp_control & rampctl::kLoop) {
      if (v.ramp_control & rampctl::kBidirectional) {
        volume = down ? low : high;
        v.ramp_control ^= rampctl::kDecreasing;
      } else {
        volume = down ? high : low;
      }
    } else {
      volume = down ? low : high;
      v.ramp_control |= rampctl::kStopped;
    }
  }
  v.volume = static_cast<uint16_t>(std::clamp(volume, 0, 4095));
  UpdateGains(v);
}

}  // namespace platform
