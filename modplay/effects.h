// Notes and effect commands: how a note cell is read and what each command
// does to its channel on the row tick and on the effect ticks after it.
#pragma once
#include <array>
#include <cstdint>

#include "modplay/playback.h"

namespace modplay {

constexpr uint16_t kNotesPerRow = 36;
constexpr uint16_t kFinetuneRows = 16;
constexpr uint16_t kHighestNote = 35;
// The largest period of row 0; NearestNoteTable covers 0..this.
constexpr uint16_t kNearestNoteTop = 856;

// The ProTracker finetune period table, rows 0..7 for finetunes 0..+7 and
// 8..15 for -8..-1; notes 0..35, lowest first.
extern const std::array<std::array<uint16_t, kNotesPerRow>, kFinetuneRows> PeriodTable;

// Entry p: the largest note n with PeriodTable[0][n] >= p.
extern const std::array<uint8_t, kNearestNoteTop + 1> NearestNoteTable;

// One half wave: round(255 sin(pi i / 32)).
extern const std::array<uint8_t, 32> VibratoSine;

// The note for a period. Periods above 856 (notes of samples with a
// negative finetune reach 907, and a cell may hold up to 4095) have no entry
// in NearestNoteTable; they are taken as the lowest note, 0, the note whose
// row-0 period they lie above.
uint16_t NearestNote(uint16_t period);

struct NoteCell {
  uint8_t SampleNumber;  // 0: none
  uint16_t Period;       // 0: no note
  uint8_t Effect;        // 0..15
  uint8_t Param;
  uint8_t X() const { return static_cast<uint8_t>(Param >> 4); }
  uint8_t Y() const { return static_cast<uint8_t>(Param & 0x0F); }
};
NoteCell DecodeNoteCell(const uint8_t* cell);

// Effect command numbers.
constexpr uint8_t kArpeggio = 0x0;
constexpr uint8_t kPortaUp = 0x1;
constexpr uint8_t kPortaDown = 0x2;
constexpr uint8_t kTonePorta = 0x3;
constexpr uint8_t kVibrato = 0x4;
constexpr uint8_t kTonePortaVolumeSlide = 0x5;
constexpr uint8_t kVibratoVolumeSlide = 0x6;
constexpr uint8_t kTremolo = 0x7;
constexpr uint8_t kSetPan = 0x8;
constexpr uint8_t kSampleOffset = 0x9;
constexpr uint8_t kVolumeSlide = 0xA;
constexpr uint8_t kPositionJump = 0xB;
constexpr uint8_t kSetVolume = 0xC;
constexpr uint8_t kPatternBreak = 0xD;
constexpr uint8_t kExtended = 0xE;
constexpr uint8_t kSetSpeed = 0xF;
// Sub-commands of kExtended.
constexpr uint8_t kFinePortaUp = 0x1;
constexpr uint8_t kFinePortaDown = 0x2;
constexpr uint8_t kGlissando = 0x3;
constexpr uint8_t kVibratoWaveform = 0x4;
constexpr uint8_t kSetFinetune = 0x5;
constexpr uint8_t kPatternLoop = 0x6;
constexpr uint8_t kTremoloWaveform = 0x7;
constexpr uint8_t kFinePan = 0x8;
constexpr uint8_t kRetrigger = 0x9;
constexpr uint8_t kFineVolumeUp = 0xA;
constexpr uint8_t kFineVolumeDown = 0xB;
constexpr uint8_t kNoteCut = 0xC;
constexpr uint8_t kNoteDelay = 0xD;
constexpr uint8_t kPatternDelay = 0xE;
// The bit of an E4x / E7x waveform that keeps its position at a new note.
constexpr uint8_t kWaveKeepPosition = 0x4;

// The channel's work on a row tick, given its 4-byte note cell. The
// player's Mode chooses whose rules the commands follow.
void RowChannelStep(Player& p, ChannelState& ch, const uint8_t* cell);
// The channel's work on an effect tick.
void TickChannelStep(Player& p, ChannelState& ch);

// Tick rate in Hz of a tempo command's parameter (32..255): floor(2P / 5).
uint16_t TempoHz(uint8_t param);
// TempoStep for a tick rate: floor(hz x 2^32 / 1000).
uint32_t TempoStepForHz(uint16_t hz);

}  // namespace modplay
