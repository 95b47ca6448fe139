// Playback from the timer interrupt: the channel records, the song position,
// the 1 kHz timer and the handler that turns its interrupts into player
// ticks, rows and card writes.
#pragma once
#include <array>
#include <cstdint>

#include "platform/pic.h"

namespace modplay {

struct Player;

constexpr uint16_t kMaxChannels = 8;

// Whose rules the player follows. kShow: the show's own, which know only
// the commands its music uses and round a tempo to whole ticks a second.
// kProTracker: every ProTracker command as ProTracker plays it, and its
// tempo exactly (a tick of 2.5 / BPM s).
enum class PlayerMode : uint8_t { kShow, kProTracker };

// What the voice phase does with a channel's voice.
constexpr uint16_t TriggerNone = 0;    // nothing restarts
constexpr uint16_t TriggerSample = 1;  // a sample number came without a note
constexpr uint16_t TriggerNote = 2;    // a note starts

// Timer set-up: channel 0, low then high byte, mode 3, binary counting.
constexpr uint8_t kTimerControlByte = 0x36;
// 1,193,182 Hz / 1193: 1000.15 interrupts a second.
constexpr uint16_t kPlayerTimerDivisor = 1193;
constexpr uint8_t kTimerVector = 8;
// The previous handler runs once every this many interrupts.
constexpr uint16_t kBiosChainInterval = 55;
// 50 Hz: floor(50 x 2^32 / 1000) = 3276 x 65536 + 52428.
constexpr uint32_t kStartTempoStep = 214748364;
// The ProTracker tempo at the start, in BPM.
constexpr uint8_t kStartBpm = 125;
// The exact tick in kProTracker mode: the phase gains 2 x BPM x divisor
// every interrupt and a tick falls each time it reaches 5 x the timer's
// input clock, 5 x 1,193,182 (a tick of 2.5 / BPM s is 5 x 1,193,182 /
// (2 x BPM x 1193) interrupts). Whole numbers: no drift, however long.
constexpr uint32_t kExactTickPhase = 5u * 1193182u;
constexpr uint32_t ExactTempoStep(uint8_t bpm) { return 2u * bpm * kPlayerTimerDivisor; }
// Interrupts after a player tick at which the two card phases run.
constexpr uint16_t kRampPhaseSubTick = 4;
constexpr uint16_t kVoicePhaseSubTick = 5;

struct ChannelState {
  uint32_t Start = 0;       // card address of the sample's first byte
  uint16_t Frequency = 0;   // frequency control value for the voice
  uint16_t Volume = 0;      // 0..63
  uint16_t TickVolume = 0;  // volume at the start of the tick; 0 after a ramp-down
  uint16_t FinetuneRow = 0;
  uint16_t LoopStart = 0;  // bytes from Start
  uint16_t LoopLength = 0;
  uint16_t End = 0;  // bytes from Start: end of play, or where the loop wraps
  uint16_t Period = 0;
  uint8_t Effect = 0;  // 0..15
  uint8_t Param = 0;
  // The nibbles of Param, as NoteCell's X() and Y() are those of the cell's.
  uint8_t X() const { return static_cast<uint8_t>(Param >> 4); }
  uint8_t Y() const { return static_cast<uint8_t>(Param & 0x0F); }
  uint8_t VibratoPos = 0;
  uint8_t VibratoDepth = 0;
  uint8_t VibratoSpeed = 0;  // in the high nibble
  uint16_t TargetPeriod = 0;
  uint8_t PortaSpeed = 0;
  uint16_t RowTick = 0;
  uint8_t Sample = 0;  // 1..31 (0: none yet)
  uint8_t PrevSample = 0;
  std::array<uint16_t, 3> ArpPeriod{};
  uint16_t ArpStep = 0;
  uint16_t Trigger = TriggerNone;
  uint16_t VoiceMode = 0;  // 0 play once, 8 loop
  uint16_t Offset = 0;     // bytes from Start at which to place the voice; 0 = none

  // kProTracker mode only; the show's rules leave all of these at 0.
  uint8_t LastOffset = 0;    // the high byte of the last sample offset (900 repeats it)
  uint8_t TremoloPos = 0;    // as VibratoPos
  uint8_t TremoloDepth = 0;  // remembered (low nibble)
  uint8_t TremoloSpeed = 0;  // remembered, in the high nibble
  int16_t TremoloDelta = 0;  // added to Volume for this tick only (heard, not kept)
  uint8_t WaveControl = 0;   // E4x in bits 0..3, E7x in bits 4..7
  bool Glissando = false;    // E31: tone portamento sounds in semitones
  uint16_t LoopRow = 0;      // E60's row
  uint8_t LoopCount = 0;     // E6x passes left; 0: not looping
  uint8_t Pan = 0;           // 0..15, written by the voice phase when PanChanged
  bool PanChanged = false;
  // The volume the voice plays at this tick: Volume, or Volume moved by
  // tremolo.
  uint16_t HeardVolume() const {
    int32_t v = int32_t{Volume} + TremoloDelta;
    return static_cast<uint16_t>(v < 0 ? 0 : v > 63 ? 63 : v);
  }
};

// The song position, the tempo and the interrupt counters.
struct Playback {
  std::array<ChannelState, kMaxChannels> Channels{};
  uint16_t Speed = 6;
  uint16_t TickCountdown = 1;
  uint16_t Row = 64;
  uint16_t OrderPosition = 0;
  uint16_t BreakRow = 0;
  uint32_t RowPointer = 0;  // byte offset of the next row in PatternData
  uint32_t TempoStep = kStartTempoStep;
  uint32_t TempoPhase = 0;
  uint8_t Bpm = kStartBpm;  // kProTracker mode: TempoPhase counts in kExactTickPhase units
  // kProTracker mode: rows still to be repeated by a pattern delay (EEx),
  // and the row a pattern loop (E6x) goes back to once this row is done.
  uint16_t PatternDelay = 0;
  bool LoopJump = false;
  uint16_t LoopJumpRow = 0;
  bool LeavesPattern = false;  // a break or a position jump on this row
  uint32_t WaveRandom = 0;     // kProTracker mode: the random wave's generator (E43, E73)
  uint16_t SubTick = 20;
  // Shared with the main program (ModFadeTo polls it). The handler runs on
  // the main program's thread, at the instant the machine delivers it, so a
  // plain field is all it takes.
  uint32_t TimerTicks = 0;
  uint16_t BiosCountdown = kBiosChainInterval;
  platform::InterruptHandler SavedTimerVector;
};

void PlayerStartTimer(Player& p);
void PlayerStopTimer(Player& p);
void PlayerResetPosition(Player& p);
// Whether a pattern loop (E6x) has passes left on some channel: its rows
// are played again without the song having ended.
bool PlayerInPatternLoop(const Player& p);
// The timer's standard rate and the saved vector back at once, touching
// nothing else and letting no time pass (for a player that goes away while
// it plays).
void PlayerReleaseTimer(Player& p);
// The interrupt 8 routine while music plays.
void PlayerTimerHandler(Player& p);

// The parts of the handler's work, in the order it runs them.
void PlayerTick(Player& p);
void PlayerRowTick(Player& p);
void PlayerRampPhase(Player& p);
void PlayerVoicePhase(Player& p);

}  // namespace modplay
