// The module player's layer over the GF1 synthesiser of the sound card:
// where the card answers, its register access, reset, card memory writes,
// the voice operations of playback and the conversions from module values
// to card values (period to frequency, volume to card volume, pan).
//
// Every operation is a fixed series of port accesses; nothing waits for the
// card or tests whether it is there.
//
// The driver keeps its own copy of the card's register map on purpose: a
// DOS program knows its card's ports and registers but does not carry the
// card, so this layer does not include the card model's header
// (platform/gf1.h) and uses none of its names. The names here are the card
// model's: one name for each port, register and bit on both sides.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/machine.h"

namespace modplay {

// Number of `FrequencyTable` entries: periods 0..908.
constexpr uint16_t kFrequencyTableSize = 909;
// The first period with a non-zero frequency; periods below stop the voice.
constexpr uint16_t kLowestPeriod = 108;
constexpr uint16_t kHighestPeriod = 908;

// The card's port and the period-to-frequency table.
struct GusState {
  uint16_t GusBasePort = 0x220;
  std::array<uint16_t, kFrequencyTableSize> FrequencyTable{};
};

// --- the card's register map (the card model's names) ---

// Ports, relative to `GusBasePort`.
namespace gf1port {
constexpr uint16_t kMixControl = 0x000;
constexpr uint16_t kIrqStatus = 0x006;
constexpr uint16_t kVoiceSelect = 0x102;
constexpr uint16_t kRegisterSelect = 0x103;
constexpr uint16_t kDataLow = 0x104;   // a 16-bit access reads or writes a whole register here
constexpr uint16_t kDataHigh = 0x105;  // byte registers are read and written here
constexpr uint16_t kDramData = 0x107;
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

// --- the driver's register values ---

constexpr uint8_t kVoiceStop = voicectl::kStopped | voicectl::kStop;
constexpr uint8_t kVoicePlayOnce = 0;                // forward, 8-bit, no loop
constexpr uint8_t kVoicePlayLoop = voicectl::kLoop;  // forward, 8-bit, loop
constexpr uint8_t kRampStop = rampctl::kStopped | rampctl::kStop;
constexpr uint8_t kRampUp = 0;                       // towards the ramp end
constexpr uint8_t kRampDown = rampctl::kDecreasing;  // towards the ramp start
constexpr uint8_t kRampRate = 0x3F;                  // 63 volume units every frame
constexpr uint16_t kActiveVoiceCount = 20;
constexpr uint8_t kActiveVoicesSetting = kActiveVoicesFixedBits | (kActiveVoiceCount - 1);  // D3h
constexpr uint16_t kVoiceCount = 32;
// The reset register while the card is reset, and with the synthesiser
// running and its output on.
constexpr uint8_t kResetHold = 0;
constexpr uint8_t kResetPlay = kResetRun | kResetDacEnable;

// Written to the mix control port after the reset: line in off, output on.
constexpr uint16_t MixControlSetting = kMixLineInOff;

// Card volume (current-volume register) for each scaled volume 0..63.
inline constexpr std::array<uint16_t, 64> VolumeTable = {
    0x4E20, 0x98D0, 0xA1A0, 0xA6A0, 0xABA0, 0xB010, 0xB280, 0xB4A0,  //
    0xB700, 0xB930, 0xBB50, 0xBD90, 0xBFB0, 0xC0D0, 0xC1E0, 0xC300,  //
    0xC3F0, 0xC500, 0xC610, 0xC6F0, 0xC7E0, 0xC8E0, 0xC9E0, 0xCAF0,  //
    0xCBC0, 0xCCE0, 0xCDC0, 0xCEB0, 0xCFA0, 0xD040, 0xD0C0, 0xD150,  //
    0xD1A0, 0xD230, 0xD2C0, 0xD320, 0xD380, 0xD410, 0xD480, 0xD4E0,  //
    0xD550, 0xD5C0, 0xD630, 0xD6A0, 0xD720, 0xD790, 0xD810, 0xD890,  //
    0xD900, 0xD990, 0xD9D0, 0xDA50, 0xDAD0, 0xDB20, 0xDBB0, 0xDBF0,  //
    0xDC80, 0xDCD0, 0xDD60, 0xDDB0, 0xDE40, 0xDE90, 0xDF30, 0xDF80,
};
// The level voices are parked at and ramped to before a restart.
constexpr uint16_t SilentVolume = VolumeTable[0];

// Pan position of voice k (0 left, 7 centre, 15 right), one row for each
// channel count: row 0 for 4 channels, row 1 for 6, row 2 for 8.
inline constexpr std::array<std::array<uint8_t, 16>, 3> PanTable = {{
    {6, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
    {6, 6, 8, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
    {6, 6, 8, 8, 8, 8, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7},
}};
// The `PanTable` row for a channel count (6 and 8 have their own rows;
// any other count uses the 4-channel row).
const std::array<uint8_t, 16>& PanTableRow(uint16_t channel_count);

// --- card set-up ---

// `GusBasePort` from the value of ULTRASND: 0x200 + 16 x (second character
// - '0') when the fourth character is a comma, else 0x220.
uint16_t GusBasePortFromUltrasnd(const std::string& value);
// The same, from the machine's environment variable ULTRASND.
uint16_t GusBasePortFromEnvironment(const platform::Environment& env);
// Sets gus.GusBasePort from pc.env() (the card-finding step of ModUnitInit).
void GusFindBasePort(platform::Machine& pc, GusState& gus);

// Entries 0..107 are 0; entry p of 108..908 is the rounded
// (3579364 div p) x 100 / 3030.
uint16_t FrequencyForPeriod(uint16_t period);
void BuildFrequencyTable(GusState& gus);

// --- register access (select, then data; never split) ---
void GusWriteRegister8(platform::Machine& pc, const GusState& gus, uint8_t reg, uint8_t value);
void GusWriteRegister16(platform::Machine& pc, const GusState& gus, uint8_t reg, uint16_t value);
uint8_t GusReadRegister8(platform::Machine& pc, const GusState& gus, uint8_t reg);
uint16_t GusReadRegister16(platform::Machine& pc, const GusState& gus, uint8_t reg);

// Card address A in a high/low register pair (fraction bits 0).
constexpr uint16_t GusAddressHigh(uint32_t address) { return static_cast<uint16_t>((address >> 7) & 0x1FFF); }
constexpr uint16_t GusAddressLow(uint32_t address) { return static_cast<uint16_t>((address & 0x7F) << 9); }

// --- the operations ---
void GusDelay(platform::Machine& pc, const GusState& gus);
void GusSelectVoice(platform::Machine& pc, const GusState& gus, uint8_t voice);
void GusStopVoice(platform::Machine& pc, const GusState& gus);
void GusHaltVoice(platform::Machine& pc, const GusState& gus);
void GusSetPosition(platform::Machine& pc, const GusState& gus, uint32_t address);
void GusSetLoop(platform::Machine& pc, const GusState& gus, uint32_t start, uint32_t end);
void GusStartVoice(platform::Machine& pc, const GusState& gus, uint8_t mode);
void GusSetFrequency(platform::Machine& pc, const GusState& gus, uint16_t fc);
void GusSetVolume(platform::Machine& pc, const GusState& gus, uint16_t volume);
void GusRampVolume(platform::Machine& pc, const GusState& gus, uint16_t from, uint16_t to);
// Low 16 bits of the selected voice's position.
uint16_t GusReadPosition(platform::Machine& pc, const GusState& gus);
void GusSetPan(platform::Machine& pc, const GusState& gus, uint8_t pan);
// One byte into card memory at the 20-bit address (bits above 19 are
// dropped: card addresses wrap at 1 MiB).
void GusPokeByte(platform::Machine& pc, const GusState& gus, uint32_t address, uint8_t value);
// `count` bytes into card memory from the 20-bit address on: the port
// writes of GusPokeByte for each byte in turn, at address, address + 1, ...
// (wrapping at 1 MiB), handed to the machine as one upload.
void GusPokeBytes(platform::Machine& pc, const GusState& gus, uint32_t address, const uint8_t* bytes, uint32_t count);
// The reset to silence, with interrupts disabled throughout; ends with
// mix control 0 and interrupts enabled.
void GusResetCard(platform::Machine& pc, const GusState& gus);
// MixControlSetting to the mix control port (after the reset, ModReset).
void GusWriteMixControl(platform::Machine& pc, const GusState& gus);

// --- volume and pan rules ---

// Scaled volume (v x m + 32) div 64 for channel volume v (0..63) and
// `MasterVolume` m (0..64); out-of-range inputs are held at 63 and 64.
uint16_t GusVolumeIndex(uint16_t volume, uint16_t master_volume);
// `VolumeTable` at the scaled volume.
uint16_t GusCardVolume(uint16_t volume, uint16_t master_volume);
// Moves the selected voice from card volume `from` to `to`: a direct write
// when the high bytes agree, otherwise a ramp.
void GusChangeVolume(platform::Machine& pc, const GusState& gus, uint16_t from, uint16_t to);
// The voice phase's volume change of a channel: from the card volume of
// `tick_volume` to that of `volume`, both scaled by `master_volume`.
void GusApplyVolumeChange(platform::Machine& pc, const GusState& gus, uint16_t tick_volume, uint16_t volume,
                          uint16_t master_volume);
// Pan positions of voices 0..15 for the channel count (end of a load).
void GusWritePanPositions(platform::Machine& pc, const GusState& gus, uint16_t channel_count);

}  // namespace modplay
