/*
 * Turns module values into GF1 register writes through a select port and a data port that every
 * register shares. The base port and the period-to-frequency table live in GusState; the current
 * register and voice selections live in the card, so call order matters. Voice operations act on
 * whichever voice GusSelectVoice chose last. Volume changes flow from a channel volume through
 * scaling and VolumeTable to either a direct write or a hardware ramp.
 */
#include "modplay/gus.h"

namespace modplay {

namespace {

uint16_t Port(const GusState& gus, uint16_t offset) { return static_cast<uint16_t>(gus.GusBasePort + offset); }

uint8_t HighByte(uint16_t value) { return static_cast<uint8_t>(value >> 8); }

}  // namespace

// The returned reference stays valid for the whole run, since PanTable has static storage.
const std::array<uint8_t, 16>& PanTableRow(uint16_t channel_count) {
  switch (channel_count) {
    case 6:
      return PanTable[1];
    case 8:
      return PanTable[2];
    default:
      return PanTable[0];
  }
}

uint16_t GusBasePortFromUltrasnd(const std::string& value) {
  // The length test comes first so that reading the fourth character stays in bounds.
  // "240,1,1,5,5" gives digit 4 and port 0x240.
  if (value.size() < 4 || value[3] != ',') return 0x220;
  // The digit is not range-tested: any character gives 0x200 + 16 x (c - '0'),
  // with 16-bit wrap-around.
  uint16_t digit = static_cast<uint16_t>(static_cast<uint8_t>(value[1]) - static_cast<uint8_t>('0'));
  return static_cast<uint16_t>(0x200 + 16 * digit);
}

uint16_t GusBasePortFromEnvironment(const platform::Environment& env) {
  return GusBasePortFromUltrasnd(env.Get("ULTRASND"));
}

void GusFindBasePort(platform::Machine& pc, GusState& gus) { gus.GusBasePort = GusBasePortFromEnvironment(pc.env()); }

uint16_t FrequencyForPeriod(uint16_t period) {
  // This range test also keeps period 0 away from the division below.
  if (period < kLowestPeriod || period > kHighestPeriod) return 0;
  uint32_t f = 3579364u / period;
  uint32_t product = f * 100u;
  uint32_t q = product / 3030u;
  uint32_t r = product % 3030u;
  // Rounds to nearest, 1515 being half of 3030. Period 428: 3579364 / 428 = 8363, times 100 is
  // 836300, which is 276 x 3030 + 20, so the result is 276. The largest result, at period 108, is
  // about 1094 and fits 16 bits.
  return static_cast<uint16_t>(r >= 1515u ? q + 1 : q);
}

void BuildFrequencyTable(GusState& gus) {
  for (uint16_t p = 0; p < kFrequencyTableSize; ++p) gus.FrequencyTable[p] = FrequencyForPeriod(p);
}

// The select port keeps one register number, so code that selects another register between these
// two writes would divert the value to it.
void GusWriteRegister8(platform::Machine& pc, const GusState& gus, uint8_t reg, uint8_t value) {
  pc.Out8(Port(gus, gf1port::kRegisterSelect), reg);
  pc.Out8(Port(gus, gf1port::kDataHigh), value);
}

void GusWriteRegister16(platform::Machine& pc, const GusState& gus, uint8_t reg, uint16_t value) {
  pc.Out8(Port(gus, gf1port::kRegisterSelect), reg);
  pc.Out16(Port(gus, gf1port::kDataLow), value);
}

uint8_t GusReadRegister8(platform::Machine& pc, const GusState& gus, uint8_t reg) {
  pc.Out8(Port(gus, gf1port::kRegisterSelect), reg);
  return pc.In8(Port(gus, gf1port::kDataHigh));
}

uint16_t GusReadRegister16(platform::Machine& pc, const GusState& gus, uint8_t reg) {
  pc.Out8(Port(gus, gf1port::kRegisterSelect), reg);
  return pc.In16(Port(gus, gf1port::kDataLow));
}

// The values read are discarded; only the time six port reads take matters.
void GusDelay(platform::Machine& pc, const GusState& gus) {
  for (int i = 0; i < 6; ++i) pc.In8(Port(gus, gf1port::kMixControl));
}

void GusSelectVoice(platform::Machine& pc, const GusState& gus, uint8_t voice) {
  pc.Out8(Port(gus, gf1port::kVoiceSelect), voice);
}

// Leaves the volume ramp alone; GusHaltVoice stops that as well.
void GusStopVoice(platform::Machine& pc, const GusState& gus) {
  GusWriteRegister8(pc, gus, gf1reg::kVoiceControl, kVoiceStop);
  GusDelay(pc, gus);
}

void GusHaltVoice(platform::Machine& pc, const GusState& gus) {
  GusWriteRegister8(pc, gus, gf1reg::kVoiceControl, kVoiceStop);
  GusWriteRegister8(pc, gus, gf1reg::kRampControl, kRampStop);
}

// The address is split at bit 7: 0x12345 gives high 0x0246 and low 0x8A00.
void GusSetPosition(platform::Machine& pc, const GusState& gus, uint32_t address) {
  GusWriteRegister16(pc, gus, gf1reg::kAddressHigh, GusAddressHigh(address));
  GusWriteRegister16(pc, gus, gf1reg::kAddressLow, GusAddressLow(address));
  GusDelay(pc, gus);
}

void GusSetLoop(platform::Machine& pc, const GusState& gus, uint32_t start, uint32_t end) {
  GusWriteRegister16(pc, gus, gf1reg::kEndHigh, GusAddressHigh(end));
  GusWriteRegister16(pc, gus, gf1reg::kEndLow, GusAddressLow(end));
  GusWriteRegister16(pc, gus, gf1reg::kLoopStartHigh, GusAddressHigh(start));
  GusWriteRegister16(pc, gus, gf1reg::kLoopStartLow, GusAddressLow(start));
}

// A mode without the stop bits sets the voice moving at once, so position, loop bounds and
// frequency belong before this call.
void GusStartVoice(platform::Machine& pc, const GusState& gus, uint8_t mode) {
  GusWriteRegister8(pc, gus, gf1reg::kVoiceControl, mode);
  GusDelay(pc, gus);
}

void GusSetFrequency(platform::Machine& pc, const GusState& gus, uint16_t fc) {
  GusWriteRegister16(pc, gus, gf1reg::kFrequency, fc);
}

void GusSetVolume(platform::Machine& pc, const GusState& gus, uint16_t volume) {
  // A ramp still running would move the volume away from the value written next.
  GusWriteRegister8(pc, gus, gf1reg::kRampControl, kRampStop);
  GusWriteRegister16(pc, gus, gf1reg::kVolume, volume);
}

void GusRampVolume(platform::Machine& pc, const GusState& gus, uint16_t from, uint16_t to) {
  GusWriteRegister8(pc, gus, gf1reg::kRampControl, kRampStop);
  // The start register takes the lower bound and the end register the upper, whichever way the
  // ramp runs. From 0xD900 to 0xB700 writes start B7h, end D9h and the decreasing direction. The
  // ramp begins at the voice's current volume; `from` only sets a bound and the direction.
  if (from >= to) {
    GusWriteRegister8(pc, gus, gf1reg::kRampStart, HighByte(to));
    GusWriteRegister8(pc, gus, gf1reg::kRampEnd, HighByte(from));
    GusWriteRegister8(pc, gus, gf1reg::kRampControl, kRampDown);
  } else {
    GusWriteRegister8(pc, gus, gf1reg::kRampStart, HighByte(from));
    GusWriteRegister8(pc, gus, gf1reg::kRampEnd, HighByte(to));
    GusWriteRegister8(pc, gus, gf1reg::kRampControl, kRampUp);
  }
}

uint16_t GusReadPosition(platform::Machine& pc, const GusState& gus) {
  uint16_t high = GusReadRegister16(pc, gus, gf1reg::kReadVoice + gf1reg::kAddressHigh);
  uint16_t low = GusReadRegister16(pc, gus, gf1reg::kReadVoice + gf1reg::kAddressLow);
  // Reverses the split of GusSetPosition and drops the fraction: high 0x0246 and low 0x8A00 give
  // 0x12345, returned as 0x2345. Address bits 16 and up are lost.
  return static_cast<uint16_t>((high << 7) | ((low >> 9) & 0x7F));
}

void GusSetPan(platform::Machine& pc, const GusState& gus, uint8_t pan) {
  GusWriteRegister8(pc, gus, gf1reg::kPan, pan);
}

void GusPokeByte(platform::Machine& pc, const GusState& gus, uint32_t address, uint8_t value) {
  // The full address is set for each byte, so calls need no particular order. Address 0x100005 is
  // written as low 0x0005, high 0, which is card address 5.
  GusWriteRegister16(pc, gus, gf1reg::kDramAddressLow, static_cast<uint16_t>(address));
  GusWriteRegister8(pc, gus, gf1reg::kDramAddressHigh, static_cast<uint8_t>((address >> 16) & kDramAddressHighMask));
  pc.Out8(Port(gus, gf1port::kDramData), value);
}

void GusPokeBytes(platform::Machine& pc, const GusState& gus, uint32_t address, const uint8_t* bytes, uint32_t count) {
  pc.OutCardUpload(gus.GusBasePort, address, bytes, count);
}

void GusResetCard(platform::Machine& pc, const GusState& gus) {
  // An interrupt handler touching the card here could change the selected register or voice in
  // mid-sequence.
  pc.Cli();
  pc.Out8(Port(gus, gf1port::kMixControl), kMixLineInOff | kMixLineOutOff);
  GusWriteRegister8(pc, gus, gf1reg::kReset, kResetHold);
  GusDelay(pc, gus);
  GusWriteRegister8(pc, gus, gf1reg::kReset, kResetRun);
  GusDelay(pc, gus);
  GusWriteRegister8(pc, gus, gf1reg::kDmaControl, 0);
  GusWriteRegister8(pc, gus, gf1reg::kTimerControl, 0);
  GusWriteRegister8(pc, gus, gf1reg::kSamplingControl, 0);
  GusWriteRegister8(pc, gus, gf1reg::kActiveVoices, kActiveVoicesSetting);
  // Reading these acknowledges whatever the card had pending.
  pc.In8(Port(gus, gf1port::kIrqStatus));
  GusReadRegister8(pc, gus, gf1reg::kDmaControl);
  GusReadRegister8(pc, gus, gf1reg::kSamplingControl);
  GusReadRegister8(pc, gus, gf1reg::kIrqSource);
  // The counter is signed because the loop ends at -1. All 32 voices are halted, not just the 20
  // made active, before the output is enabled.
  for (int v = kVoiceCount - 1; v >= 0; --v) {
    GusSelectVoice(pc, gus, static_cast<uint8_t>(v));
    GusHaltVoice(pc, gus);
  }
  // Repeats the reads made before the loop, to clear what came up while the voices were being
  // halted.
  GusReadRegister8(pc, gus, gf1reg::kDmaControl);
  GusReadRegister8(pc, gus, gf1reg::kSamplingControl);
  GusReadRegister8(pc, gus, gf1reg::kIrqSource);
  GusWriteRegister8(pc, gus, gf1reg::kReset, kResetPlay);
  for (uint8_t v = 0; v < kActiveVoiceCount; ++v) {
    GusSelectVoice(pc, gus, v);
    // The ramp rate is set once here; GusRampVolume relies on it and writes only bounds and
    // direction.
    GusWriteRegister8(pc, gus, gf1reg::kRampRate, kRampRate);
    GusWriteRegister16(pc, gus, gf1reg::kVolume, SilentVolume);
  }
  // Both bits are "off" switches, so 0 turns line in on as well as the output; GusWriteMixControl
  // later turns line in off again.
  pc.Out8(Port(gus, gf1port::kMixControl), 0);
  pc.Sti();
}

void GusWriteMixControl(platform::Machine& pc, const GusState& gus) {
  pc.Out8(Port(gus, gf1port::kMixControl), static_cast<uint8_t>(MixControlSetting));
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): v x m is the same either way; only the clamps differ
uint16_t GusVolumeIndex(uint16_t volume, uint16_t master_volume) {
  uint32_t v = volume > 63 ? 63 : volume;
  uint32_t m = master_volume > 64 ? 64 : master_volume;
  // Adding 32 rounds to nearest: volume 63 at master 32 gives (2016 + 32) / 64 = 32. The clamps
  // cap the result at 63, the last VolumeTable index.
  return static_cast<uint16_t>((v * m + 32) / 64);
}

uint16_t GusCardVolume(uint16_t volume, uint16_t master_volume) {
  return VolumeTable[GusVolumeIndex(volume, master_volume)];
}

void GusChangeVolume(platform::Machine& pc, const GusState& gus, uint16_t from, uint16_t to) {
  // Ramp bounds hold only high bytes, so 0xD040 to 0xD0C0 would give a ramp with equal ends; the
  // direct write keeps the low byte.
  if (HighByte(from) == HighByte(to))
    GusSetVolume(pc, gus, to);
  else
    GusRampVolume(pc, gus, from, to);
}

void GusApplyVolumeChange(platform::Machine& pc, const GusState& gus, uint16_t tick_volume, uint16_t volume,
                          uint16_t master_volume) {
  // The starting level is recomputed, not read from the card, and uses the current master volume
  // for both ends.
  GusChangeVolume(pc, gus, GusCardVolume(tick_volume, master_volume), GusCardVolume(volume, master_volume));
}

// Leaves voice 15 selected, so a caller must select its voice again before further voice writes.
void GusWritePanPositions(platform::Machine& pc, const GusState& gus, uint16_t channel_count) {
  const auto& row = PanTableRow(channel_count);
  for (uint8_t k = 0; k < 16; ++k) {
    GusSelectVoice(pc, gus, k);
    GusSetPan(pc, gus, row[k]);
  }
}

}  // namespace modplay
