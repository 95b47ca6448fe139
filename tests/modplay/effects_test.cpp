#include "modplay/effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include "tests/modplay/support/play_fixture.h"

namespace modplay {
namespace {

using testing::Cell;
using testing::PlayerFixture;
using testing::SongBuilder;

TEST(PeriodTables, RowsAsPublished) {
  // Spot checks of the published table: row 0, row 8 = 907 + row 0 shifted,
  // the extremes, and two entries that differ from their neighbours' rule.
  EXPECT_EQ(PeriodTable[0][0], 856);
  // Twelve notes make an octave, which halves the period: 856 becomes 428. The row's ends, 856 and
  // 113, are also the limits at which the slide cases below stop.
  EXPECT_EQ(PeriodTable[0][12], 428);
  EXPECT_EQ(PeriodTable[0][35], 113);
  // Row 8 serves finetune -8, one note lower than row 0. Note 12 (428) therefore plays as row 0's
  // note 11, 453, which is what the cases with sample 3 expect.
  EXPECT_EQ(PeriodTable[8][0], 907);
  for (int n = 1; n < 36; ++n) EXPECT_EQ(PeriodTable[8][n], PeriodTable[0][n - 1]);
  EXPECT_EQ(PeriodTable[7][35], 108);
  EXPECT_EQ(PeriodTable[12][10], 494);
  EXPECT_EQ(PeriodTable[15][25], 203);
  // Periods must fall strictly as notes rise, so two equal neighbours fail as well.
  for (const auto& row : PeriodTable)
    for (int n = 1; n < 36; ++n) EXPECT_LT(row[n], row[n - 1]);
}

// A period need not be in the table, because slides leave values between notes. The lookup must
// still give an index from 0 to 35, so periods below 113, 0 included, give 35 and those above 856
// give 0.
TEST(PeriodTables, NearestNoteAndVibratoSine) {
  EXPECT_EQ(NearestNote(856), 0);
  EXPECT_EQ(NearestNote(855), 0);  // between two notes: the lower note
  EXPECT_EQ(NearestNote(808), 1);
  EXPECT_EQ(NearestNote(428), 12);
  EXPECT_EQ(NearestNote(113), 35);
  EXPECT_EQ(NearestNote(1), 35);
  EXPECT_EQ(NearestNote(0), 35);
  EXPECT_EQ(NearestNote(907), 0);  // above the table: the lowest note
  EXPECT_EQ(NearestNote(4095), 0);
  // The 32 entries hold half a wave, from 0 up to 255 at entry 16 and down again. Entry 4 is 255 x
  // sin(22.5 degrees) = 97.6, rounded to 98, the factor in the vibrato case's worked step.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(VibratoSine[i], std::lround(255 * std::sin(M_PI * i / 32))) << "entry " << i;
}

// The sample number is split over two bytes: the high nibble of byte 0 (0x10) and the high nibble
// of byte 2 (5) give 0x15. The low nibble of byte 0 tops the 12-bit period, so 2 and 0x34 give
// 0x234.
TEST(NoteCells, Decoding) {
  const uint8_t cell[4] = {0x12, 0x34, 0x5C, 0x40};
  NoteCell n = DecodeNoteCell(cell);
  EXPECT_EQ(n.SampleNumber, 0x15);
  EXPECT_EQ(n.Period, 0x234);
  EXPECT_EQ(n.Effect, 0xC);
  EXPECT_EQ(n.Param, 0x40);
  // The rate is two fifths of the tempo, rounded down: 32 gives 12.8 and so 12, 33 gives 13.2 and
  // so 13, 125 gives exactly 50.
  EXPECT_EQ(TempoHz(0x20), 12);
  EXPECT_EQ(TempoHz(0x21), 13);
  EXPECT_EQ(TempoHz(0x7D), 50);
  // This is 2^32 x 50 / 1000 = 214748364.8 with the fraction dropped: a 32-bit sum stepped 1000
  // times a second wraps about 50 times.
  EXPECT_EQ(TempoStepForHz(50), 214748364u);
}

// The channel-0 state after one player tick. The frequency is given as the
// period whose FrequencyTable entry it must be (0: frequency 0).
struct TickState {
  // The stored pitch, which slides change. Arpeggio and vibrato leave it alone.
  uint16_t period;
  // Differs from the period while an arpeggio or vibrato bends the sound, or while a fine slide
  // has changed the period but the frequency has not been refreshed yet.
  uint16_t frequency_of;
  uint16_t volume;
  uint16_t trigger;
};

// The state a case expects after a tick, or none for a tick it does not
// check. `{}` is the all-zero state, a state like any other; kSkip skips.
struct ExpectedTick {
  ExpectedTick() : state(TickState{}) {}
  ExpectedTick(uint16_t period, uint16_t frequency_of, uint16_t volume, uint16_t trigger)
      : state(TickState{period, frequency_of, volume, trigger}) {}
  ExpectedTick(std::nullopt_t) {}  // kSkip
  std::optional<TickState> state;
};
constexpr std::nullopt_t kSkip = std::nullopt;

// A cell's place in pattern 0, the one pattern these songs have.
struct PlacedCell {
  uint16_t row;
  uint16_t channel;
  Cell cell;
};

struct EffectCase {
  const char* name;
  std::vector<PlacedCell> cells;
  std::vector<ExpectedTick> ticks;  // from the first tick on, speed 6
};

// GoogleTest prints a failing parameter through this operator; without it the message would show
// the struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const EffectCase& c) { return os << c.name; }

// T marks a tick that starts a note, S one that takes a sample without a new note, N one that does
// neither. The short names keep the table's rows readable.
constexpr uint16_t N = TriggerNone, S = TriggerSample, T = TriggerNote;

// Sample 1: volume 40, finetune 0. Sample 3: volume 20, finetune -8.
const EffectCase kEffectCases[] = {
    {"NoteStartsWithSampleVolume", {{0, 0, {1, 428}}}, {{428, 428, 40, T}, {428, 428, 40, N}}},
    {"SampleWithoutNoteSetsVolumeOnly",
     {{0, 0, {1, 428, 0xC, 0x10}}, {1, 0, {1, 0}}},
     {{428, 428, 16, T}, {428, 428, 16, N}, kSkip, kSkip, kSkip, kSkip, {428, 428, 40, S}}},
    {"SetVolumeLimitsTo63", {{0, 0, {1, 428, 0xC, 64}}}, {{428, 428, 63, T}}},
    {"ArpeggioNoteLimitedTo35",
     {{0, 0, {1, 127, 0x0, 0x47}}},
     {{127, 127, 40, T}, {127, 113, 40, N}, {127, 113, 40, N}, {127, 127, 40, N}, {127, 113, 40, N}}},
    {"ArpeggioStepsThenNoEffectKeepsLastPitch",
     {{0, 0, {1, 214, 0x0, 0x37}}, {2, 0, {0, 0, 0xC, 32}}},
     {{214, 214, 40, T},
      {214, 180, 40, N},
      {214, 143, 40, N},
      {214, 214, 40, N},
      {214, 180, 40, N},
      {214, 143, 40, N},
      {214, 143, 40, N},  // row 1, no command: the last tick's pitch stays
      {214, 143, 40, N},
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      {214, 214, 32, N}}},  // row 2, command C: refreshed
    {"ArpeggioOfNegativeFinetuneLooksUpRow0",
     // Sample 3 (finetune -8): note 428 plays 453; 453 is note 11 of row 0,
     // whose row-8 period is 480.
     {{0, 0, {3, 428, 0x0, 0x0C}}},
     {{453, 453, 20, T}, {453, 480, 20, N}, {453, 240, 20, N}, {453, 480, 20, N}}},
    {"PortaUpStopsAtMin", {{0, 0, {1, 135, 0x1, 0x20}}}, {{135, 135, 40, T}, {113, 113, 40, N}, {113, 113, 40, N}}},
    {"PortaUpSteps",
     {{0, 0, {1, 135, 0x1, 0x02}}},
     {{135, 135, 40, T}, {133, 133, 40, N}, {131, 131, 40, N}, {129, 129, 40, N}}},
    {"PortaDownStopsAtMax",
     {{0, 0, {1, 808, 0x2, 0x20}}},
     {{808, 808, 40, T}, {840, 840, 40, N}, {856, 856, 40, N}, {856, 856, 40, N}}},
    {"TonePortamentoAndItsMemory",
     {{0, 0, {1, 428}}, {1, 0, {0, 404, 0x3, 0x08}}, {2, 0, {0, 428, 0x3, 0x00}}},
     {{428, 428, 40, T},
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      {428, 428, 40, N},  // a target only: no restart, no refresh
      {420, 420, 40, N},
      {412, 412, 40, N},
      {404, 404, 40, N},
      {404, 404, 40, N},
      kSkip,
      {404, 404, 40, N},
      {412, 412, 40, N},  // parameter 0: the remembered speed 8
      {420, 420, 40, N},
      {428, 428, 40, N},
      {428, 428, 40, N}}},
    {"VibratoAndItsMemory",
     {{0, 0, {1, 428, 0x4, 0x48}}, {1, 0, {0, 0, 0x4, 0x00}}},
     {{428, 428, 40, T},
      {428, 422, 40, N},  // position 16: (98 x 8) >> 7 = 6, pitch up
      {428, 417, 40, N},
      {428, 414, 40, N},
      {428, 413, 40, N},
      {428, 414, 40, N},
      {428, 414, 40, N},  // row 1: no refresh below command 7
      {428, 417, 40, N},
      {428, 422, 40, N},
      {428, 428, 40, N},  // position 128: the second half lowers the pitch
      {428, 434, 40, N},
      {428, 439, 40, N}}},
    {"VibratoLimitedToMin", {{0, 0, {1, 113, 0x4, 0x4F}}}, {{113, 113, 40, T}, {113, 113, 40, N}}},
    {"TonePortaWithVolumeSlideUsesRememberedSpeed",
     {{0, 0, {1, 428}}, {1, 0, {0, 404, 0x3, 0x04}}, {2, 0, {0, 0, 0x5, 0x13}}},
     {{428, 428, 40, T},
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      {428, 428, 40, N},
      {424, 424, 40, N},
      {420, 420, 40, N},
      {416, 416, 40, N},
      {412, 412, 40, N},
      {408, 408, 40, N},
      {408, 408, 40, N},
      {404, 404, 38, N},  // both nibbles count: +1 - 3
      {404, 404, 36, N}}},
    {"VibratoWithVolumeSlideUsesRememberedVibrato",
     {{0, 0, {1, 428, 0x4, 0x48}}, {1, 0, {0, 0, 0x6, 0x10}}},
     {{428, 428, 40, T},
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      {428, 414, 40, N},
      {428, 414, 40, N},
      {428, 417, 41, N},
      {428, 422, 42, N}}},
    {"VolumeSlideUpIgnoresLowNibble",
     {{0, 0, {1, 428, 0xA, 0x21}}},
     {{428, 428, 40, T}, {428, 428, 42, N}, {428, 428, 44, N}}},
    {"VolumeSlideDown", {{0, 0, {1, 428, 0xA, 0x03}}}, {{428, 428, 40, T}, {428, 428, 37, N}, {428, 428, 34, N}}},
    {"VolumeSlideLimits",
     {{0, 0, {1, 428, 0xA, 0xF0}}, {1, 0, {0, 0, 0xA, 0x0F}}},
     {{428, 428, 40, T},
      {428, 428, 55, N},
      {428, 428, 63, N},
      {428, 428, 63, N},
      kSkip,
      kSkip,
      {428, 428, 63, N},
      {428, 428, 48, N},
      {428, 428, 33, N},
      {428, 428, 18, N},
      {428, 428, 3, N},
      {428, 428, 0, N}}},
    {"FinePortaUpWaitsForRefresh",
     {{0, 0, {1, 428, 0xE, 0x12}}, {1, 0, {0, 0, 0xC, 40}}},
     {{426, 428, 40, T}, {426, 428, 40, N}, kSkip, kSkip, kSkip, kSkip, {426, 426, 40, N}}},
    {"FinePortaDown", {{0, 0, {1, 428, 0xE, 0x23}}}, {{431, 428, 40, T}, {431, 428, 40, N}}},
    {"FineVolume",
     {{0, 0, {1, 428, 0xE, 0xA5}}, {1, 0, {0, 0, 0xE, 0xB9}}},
     {{428, 428, 45, T}, kSkip, kSkip, kSkip, kSkip, kSkip, {428, 428, 36, N}}},
    {"RetriggerEveryTwoTicks",
     {{0, 0, {1, 428, 0xE, 0x92}}},
     {{428, 428, 40, T},
      {428, 428, 40, N},
      {428, 428, 40, T},
      {428, 428, 40, N},
      {428, 428, 40, T},
      {428, 428, 40, N}}},
    {"NoteCutStopsTheVoiceMoving",
     {{0, 0, {1, 428, 0xE, 0xC3}}},
     {{428, 428, 40, T}, {428, 428, 40, N}, {428, 428, 40, N}, {0, 0, 40, N}, {0, 0, 40, N}}},
    {"NoteDelay", {{0, 0, {1, 428, 0xE, 0xD2}}}, {{0, 0, 40, N}, {0, 0, 40, N}, {428, 428, 40, T}, {428, 428, 40, N}}},
    {"NoteDelayBeyondTheRowNeverPlays",
     {{0, 0, {1, 428, 0xE, 0xD7}}},
     {{0, 0, 40, N}, {0, 0, 40, N}, {0, 0, 40, N}, {0, 0, 40, N}, {0, 0, 40, N}, {0, 0, 40, N}}},
    {"NegativeFinetuneNotes",
     {{0, 0, {3, 428}}, {1, 0, {0, 856}}, {2, 0, {0, 1712}}},
     {{453, 453, 20, T},
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      {907, 907, 20, T},
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      {907, 907, 20, T}}},
    {"SampleNumberBeyondTheTablesIsEmpty", {{0, 0, {37, 428}}}, {{428, 428, 0, T}}},
};

class EffectTicks : public PlayerFixture, public ::testing::WithParamInterface<EffectCase> {};

TEST_P(EffectTicks, ChannelStateTickByTick) {
  const EffectCase& c = GetParam();
  SongBuilder song(1);
  for (const auto& pc : c.cells) song.Set(0, pc.row, pc.channel, pc.cell);
  Start(song);
  const auto& ft = p().gus.FrequencyTable;
  for (size_t k = 0; k < c.ticks.size(); ++k) {
    NextTick();
    if (!c.ticks[k].state) continue;  // kSkip
    const TickState& want = *c.ticks[k].state;
    EXPECT_EQ(ch().Period, want.period) << "tick " << k;
    EXPECT_EQ(ch().Frequency, want.frequency_of ? ft[want.frequency_of] : 0) << "tick " << k;
    EXPECT_EQ(ch().Volume, want.volume) << "tick " << k;
    EXPECT_EQ(ch().Trigger, want.trigger) << "tick " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, EffectTicks, ::testing::ValuesIn(kEffectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// By ProTracker's rules. The volume is the one heard at the tick (tremolo
// moves it without keeping it).
const EffectCase kProTrackerCases[] = {
    {"TremoloSineIsHeardNotKept",
     {{0, 0, {1, 428, 0x7, 0x48}}, {1, 0, {0, 0, 0xC, 40}}},
     // Position 0, 16, 32 before the step: (sine x 8) >> 6 added.
     {{428, 428, 40, T}, {428, 428, 40, N}, {428, 428, 52, N}, {428, 428, 62, N}, kSkip, kSkip, {428, 428, 40, N}}},
    {"TremoloSquareOfE72",
     {{0, 0, {1, 428, 0xE, 0x72}}, {1, 0, {0, 0, 0x7, 0x44}}},
     {kSkip, kSkip, kSkip, kSkip, kSkip, kSkip, {428, 428, 40, N}, {428, 428, 55, N}, {428, 428, 55, N}}},
    {"VibratoFromThePositionReachedPitchDownFirst",
     {{0, 0, {1, 428, 0x4, 0x48}}, {1, 0, {0, 0, 0x0, 0x00}}},
     {{428, 428, 40, T},
      {428, 428, 40, N},  // position 0: no change, then 16
      {428, 434, 40, N},  // (98 x 8) >> 7 = 6, period up
      {428, 439, 40, N},
      kSkip,
      kSkip,
      {428, 428, 40, N}}},  // the next row plays the channel's own period
    {"VibratoRampDownOfE41",
     {{0, 0, {1, 428, 0xE, 0x41}}, {1, 0, {0, 0, 0x4, 0x88}}},
     {kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      {428, 428, 40, N},
      {428, 428, 40, N},
      {428, 432, 40, N},
      {428, 436, 40, N},
      {428, 440, 40, N},
      {428, 413, 40, N}}},  // position 128: 255 x 8 >> 7 = 15, the other way
    {"VibratoPositionKeptByE44AtANote",
     {{0, 0, {1, 428, 0x4, 0x88}}, {1, 0, {0, 0, 0xE, 0x44}}, {2, 0, {1, 428, 0x4, 0x00}}},
     // Five ticks of row 0 leave position 160; the note of row 2 keeps it.
     {kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      {428, 428, 40, T},
      {428, 417, 40, N}}},
    {"VibratoVolumeSlideUpWinsAsInA",
     {{0, 0, {1, 428, 0x4, 0x48}}, {1, 0, {0, 0, 0x6, 0x13}}},
     {kSkip, kSkip, kSkip, kSkip, kSkip, kSkip, {428, 428, 40, N}, {428, 442, 41, N}, {428, 439, 42, N}}},
    {"TonePortaVolumeSlideDown",
     {{0, 0, {1, 428}}, {1, 0, {0, 404, 0x3, 0x04}}, {2, 0, {0, 0, 0x5, 0x03}}},
     {kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      {408, 408, 40, N},
      {404, 404, 37, N},
      {404, 404, 34, N}}},
    {"TonePortaVolumeSlideUpWinsAsInA",
     {{0, 0, {1, 428}}, {1, 0, {0, 404, 0x3, 0x04}}, {2, 0, {0, 0, 0x5, 0x13}}},
     {kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      {408, 408, 40, N},
      {404, 404, 41, N},
      {404, 404, 42, N}}},
    {"ArpeggioThenAnEmptyRowPlaysTheOwnPeriod",
     {{0, 0, {1, 214, 0x0, 0x37}}, {1, 0, {0, 0, 0x0, 0x00}}},
     {{214, 214, 40, T}, {214, 180, 40, N}, {214, 143, 40, N}, kSkip, kSkip, {214, 143, 40, N}, {214, 214, 40, N}}},
    {"GlissandoSoundsInSemitones",
     {{0, 0, {1, 404}}, {1, 0, {0, 0, 0xE, 0x31}}, {2, 0, {0, 428, 0x3, 0x08}}},
     {kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      {404, 404, 40, N},
      {412, 404, 40, N},
      {420, 404, 40, N},
      {428, 428, 40, N}}},
    // Finetune -1 (row 15): note 12 is 431 there.
    {"FinetuneOfE5TakesTheNoteOnItsRow", {{0, 0, {1, 428, 0xE, 0x5F}}}, {{431, 431, 40, T}}},
    {"FinePortaIsHeardAtOnce", {{0, 0, {1, 428, 0xE, 0x12}}}, {{426, 426, 40, T}, {426, 426, 40, N}}},
    {"NoteCutSilencesAndThePeriodStays",
     // The note plays on, silent: a volume on the next row is heard again.
     {{0, 0, {1, 428, 0xE, 0xC2}}, {1, 0, {0, 0, 0xC, 0x30}}},
     {{428, 428, 40, T}, {428, 428, 40, N}, {428, 428, 0, N}, {428, 428, 0, N}, kSkip, kSkip, {428, 428, 48, N}}},
    {"NoteCutAtTickZero", {{0, 0, {1, 428, 0xE, 0xC0}}}, {{428, 428, 0, T}}},
    {"NoteDelayZeroPlaysAtOnce", {{0, 0, {1, 428, 0xE, 0xD0}}}, {{428, 428, 40, T}, {428, 428, 40, N}}},
    {"PatternDelayRepeatSlidesTheVolumeFromItsSecondTick",
     {{0, 0, {1, 428, 0xA, 0x01}}, {0, 1, {0, 0, 0xE, 0xE1}}},
     // Five slides on row 0, five on its repeat.
     {{428, 428, 40, T},
      kSkip,
      kSkip,
      kSkip,
      kSkip,
      {428, 428, 35, N},
      {428, 428, 35, N},
      {428, 428, 34, N},
      kSkip,
      kSkip,
      kSkip,
      {428, 428, 30, N}}},
    {"PatternDelayRepeatsTheFineVolumeSlide",
     {{0, 0, {1, 428, 0xE, 0xA1}}, {0, 1, {0, 0, 0xE, 0xE3}}},
     // Once a repeat, on its first tick: four times in all.
     {{428, 428, 41, T}, kSkip, kSkip, kSkip, kSkip, {428, 428, 41, N},
      {428, 428, 42, N}, kSkip, kSkip, kSkip, kSkip, kSkip,
      {428, 428, 43, N}, kSkip, kSkip, kSkip, kSkip, kSkip,
      {428, 428, 44, N}, kSkip, kSkip, kSkip, kSkip, kSkip,
      {428, 428, 44, N}}},
};

class ProTrackerEffectTicks : public PlayerFixture, public ::testing::WithParamInterface<EffectCase> {};

TEST_P(ProTrackerEffectTicks, ChannelStateTickByTick) {
  const EffectCase& c = GetParam();
  SongBuilder song(1);
  for (const auto& pc : c.cells) song.Set(0, pc.row, pc.channel, pc.cell);
  NewMachine();
  p().Mode = PlayerMode::kProTracker;
  Start(song);
  const auto& ft = p().gus.FrequencyTable;
  for (size_t k = 0; k < c.ticks.size(); ++k) {
    NextTick();
    if (!c.ticks[k].state) continue;  // kSkip
    const TickState& want = *c.ticks[k].state;
    EXPECT_EQ(ch().Period, want.period) << "tick " << k;
    EXPECT_EQ(ch().Frequency, want.frequency_of ? ft[want.frequency_of] : 0) << "tick " << k;
    EXPECT_EQ(ch().HeardVolume(), want.volume) << "tick " << k;
    EXPECT_EQ(ch().Trigger, want.trigger) << "tick " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, ProTrackerEffectTicks, ::testing::ValuesIn(kProTrackerCases),
                         [](const auto& info) { return std::string(info.param.name); });

class EffectsOnTheSong : public PlayerFixture {};

// Waveform 3 of E4x and E7x is a random wave (as libopenmpt and xmp play
// it, not ProTracker's square): over 20 ticks the vibrato and the tremolo
// take many sizes of both signs, within the depth, and the same each time
// the song is played.
TEST_F(EffectsOnTheSong, RandomWaveformOfE43AndE73) {
  SongBuilder song(1);
  song.Set(0, 0, 0, {0, 0, 0xE, 0x43}).Set(0, 0, 1, {0, 0, 0xE, 0x73});
  for (uint16_t row = 1; row <= 4; ++row) song.Set(0, row, 0, {0, 0, 0x4, 0x48}).Set(0, row, 1, {0, 0, 0x7, 0x48});
  song.Set(0, 1, 0, {1, 428, 0x4, 0x48}).Set(0, 1, 1, {1, 428, 0xC, 0x20});
  auto play = [&] {
    std::vector<std::pair<int, int>> deltas;  // period, volume
    NewMachine();
    p().Mode = PlayerMode::kProTracker;
    Start(song);
    const auto& ft = p().gus.FrequencyTable;
    for (int k = 0; k < 30; ++k) {
      NextTick();
      if (k < 13 || k % 6 == 0) continue;  // rows 2..4, their effect ticks
      int period = 0;
      for (int q = 1; q < static_cast<int>(kFrequencyTableSize); ++q)
        if (ft[q] == ch(0).Frequency) period = q;
      deltas.emplace_back(period - 428, int{ch(1).HeardVolume()} - 32);
    }
    return deltas;
  };
  auto deltas = play();
  std::set<int> periods, volumes;
  for (auto [dp, dv] : deltas) {
    EXPECT_LE(std::abs(dp), 15);  // (255 x 8) >> 7
    EXPECT_LE(std::abs(dv), 31);  // (255 x 8) >> 6
    periods.insert(dp);
    volumes.insert(dv);
  }
  EXPECT_GE(periods.size(), 6u);
  EXPECT_GE(volumes.size(), 6u);
  EXPECT_LT(*periods.begin(), 0);
  EXPECT_GT(*periods.rbegin(), 0);
  EXPECT_LT(*volumes.begin(), 0);
  EXPECT_GT(*volumes.rbegin(), 0);
  EXPECT_EQ(play(), deltas);
}

TEST_F(EffectsOnTheSong, PanOf8xxAndE8xReachesTheCardByProTrackersRulesOnly) {
  SongBuilder song(1);
  song.Set(0, 0, 0, {1, 428, 0x8, 0xFF}).Set(0, 0, 1, {1, 428, 0x8, 0x00}).Set(0, 0, 2, {1, 428, 0xE, 0x8A});
  auto pans = [&] {
    std::vector<uint8_t> v;
    for (uint8_t c = 0; c < 4; ++c) {
      GusSelectVoice(pc(), p().gus, c);
      v.push_back(GusReadRegister8(pc(), p().gus, gf1reg::kReadVoice + gf1reg::kPan));
    }
    return v;
  };
  for (PlayerMode mode : {PlayerMode::kProTracker, PlayerMode::kShow}) {
    NewMachine({.gus_present = true});
    p().Mode = mode;
    Start(song);
    NextTick();
    for (int k = 0; k < 5; ++k) Interrupt();  // to the voice phase
    if (mode == PlayerMode::kProTracker)
      EXPECT_EQ(pans(), (std::vector<uint8_t>{15, 0, 10, 6}));
    else
      EXPECT_EQ(pans(), (std::vector<uint8_t>{6, 8, 8, 6}));  // the load's pan table
  }
}

TEST_F(EffectsOnTheSong, SampleOffsetZeroRepeatsTheLastByProTrackersRules) {
  SongBuilder song(1);
  song.Set(0, 0, 0, {1, 428, 0x9, 0x02}).Set(0, 1, 0, {1, 428, 0x9, 0x00});
  for (PlayerMode mode : {PlayerMode::kProTracker, PlayerMode::kShow}) {
    NewMachine();
    p().Mode = mode;
    Start(song);
    for (int k = 0; k < 7; ++k) NextTick();
    EXPECT_EQ(ch().Offset, mode == PlayerMode::kProTracker ? 512 : 0);
  }
}

// The parameter counts blocks of 256 bytes: 0x02 gives 512. An offset past the end is limited to
// the last byte, so 0x04 (1024) becomes 999, and 0x10 (4096) becomes 599 in sample 3.
TEST_F(EffectsOnTheSong, SampleOffsetLimitedToTheSample) {
  SongBuilder song(1);
  song.Set(0, 0, 0, {1, 428, 0x9, 0x02}).Set(0, 0, 1, {1, 428, 0x9, 0x04}).Set(0, 0, 2, {3, 428, 0x9, 0x10});
  Start(song);
  NextTick();
  EXPECT_EQ(ch(0).Offset, 512);
  EXPECT_EQ(ch(1).Offset, 999);  // 1024 is past the 1000 bytes of sample 1
  EXPECT_EQ(ch(2).Offset, 599);
  // The offset has to be read straight after the tick, as above, because the interrupts that
  // follow hand it to the voice and clear it.
  for (int k = 0; k < 5; ++k) Interrupt();
  EXPECT_EQ(ch(0).Offset, 0);  // used by the voice phase
}

TEST_F(EffectsOnTheSong, TonePortaNoteLeavesTheVoiceButTakesTheSample) {
  SongBuilder song(1);
  song.Set(0, 0, 0, {1, 428}).Set(0, 1, 0, {2, 404, 0x3, 0x01});
  Start(song);
  // Six ticks play row 0 and the seventh is the first of row 1. The slide moves only from a row's
  // second tick on, so the period is still 428 while the target is already 404.
  for (int k = 0; k < 7; ++k) NextTick();
  EXPECT_EQ(ch().Trigger, TriggerSample);
  EXPECT_EQ(ch().Period, 428);
  EXPECT_EQ(ch().TargetPeriod, 404);
  EXPECT_EQ(ch().Volume, 63);  // sample 2's 64, limited
  EXPECT_EQ(ch().Sample, 2);
  EXPECT_EQ(ch().PrevSample, 1);
}

TEST_F(EffectsOnTheSong, SampleLoopSetsModeAndEnd) {
  SongBuilder song(1);
  song.Set(0, 0, 0, {1, 428}).Set(0, 0, 1, {2, 428});
  Start(song);
  NextTick();
  EXPECT_EQ(ch(0).VoiceMode, 0);
  EXPECT_EQ(ch(0).End, 1000);
  EXPECT_EQ(ch(1).VoiceMode, 8);
  EXPECT_EQ(ch(1).LoopStart, 200);
  EXPECT_EQ(ch(1).End, 1000);  // loop start 200 + length 800
}

// Where the song goes: (position, row) of each row tick.
class SongFlow : public PlayerFixture {
 protected:
  // Plays the song until the given number of rows has been reported. The hook goes in after
  // Start() and still sees row 0 of position 0, so the first entry is (0, 0).
  std::vector<std::pair<int, int>> Rows(SongBuilder& song, int count) {
    Start(song);
    std::vector<std::pair<int, int>> rows;
    p().RowHook = [&](uint16_t pos, uint16_t row) { rows.emplace_back(pos, row); };
    while (static_cast<int>(rows.size()) < count) Interrupt();
    // The hook refers to the local vector, so it must be removed before this function returns; a
    // later row would otherwise write to a vector that is gone.
    p().RowHook = nullptr;
    return rows;
  }
};

TEST_F(SongFlow, PatternBreakStartRows) {
  struct Case {
    // The nibbles are read as decimal digits, so 0x32 means row 32. 0x99 reads as 99 and is
    // limited to 63, while 0x5E and 0x5F, whose low nibble is no decimal digit, go to row 0.
    uint8_t param;
    int row;
  } cases[] = {{0x32, 32}, {0x99, 63}, {0x10, 10}, {0x5E, 0}, {0x5F, 0}, {0x63, 63}};
  for (const auto& c : cases) {
    // Each case starts on a new machine, so the position and row reached by the previous song play
    // no part.
    NewMachine();
    SongBuilder song(2);
    // The break sits on row 1, so the entries are (0, 0), (0, 1) and then the row it leads to, at
    // index 2.
    song.Set(0, 1, 2, {0, 0, 0xD, c.param});
    auto rows = Rows(song, 3);
    EXPECT_EQ(rows[2], std::make_pair(1, c.row)) << "D" << std::hex << int{c.param};
  }
}

// The two commands share a row on different channels and each supplies one half: the jump gives
// position 2 and the break gives row 5, neither undoing the other.
TEST_F(SongFlow, PositionJumpAndBreakTogether) {
  SongBuilder song(3);
  song.Set(0, 0, 0, {0, 0, 0xB, 2}).Set(0, 0, 3, {0, 0, 0xD, 0x05});
  auto rows = Rows(song, 2);
  EXPECT_EQ(rows[1], std::make_pair(2, 5));
}

// Pattern loops and delays by each mode's rules: the rows played, and the
// ticks each lasts.
TEST_F(SongFlow, PatternLoopAndDelay) {
  struct Case {
    const char* name;
    std::vector<PlacedCell> cells;
    std::vector<int> protracker_rows;  // of pattern 0, in play order
    std::vector<int> show_rows;
  };
  const Case cases[] = {
      {"LoopTwiceMore",
       {{0, 0, {0, 0, 0xE, 0x60}}, {2, 1, {0, 0, 0xE, 0x62}}},
       {0, 1, 2, 0, 1, 2, 0, 1, 2, 3},
       {0, 1, 2, 3}},
      {"LoopStartsAtRow0WithoutE60", {{1, 3, {0, 0, 0xE, 0x61}}}, {0, 1, 0, 1, 2}, {0, 1, 2}},
      {"LoopMarkOfALaterRow", {{1, 0, {0, 0, 0xE, 0x60}}, {2, 0, {0, 0, 0xE, 0x61}}}, {0, 1, 2, 1, 2, 3}, {0, 1, 2, 3}},
      {"TwoChannelsCountTheirLoopsTogether",
       {{0, 0, {0, 0, 0xE, 0x60}}, {1, 0, {0, 0, 0xE, 0x61}}, {1, 1, {0, 0, 0xE, 0x61}}},
       // Each channel counts its own pass; both go back on the same row.
       {0, 1, 0, 1, 2},
       {0, 1, 2}},
      {"BreakWinsOverTheLoop", {{1, 0, {0, 0, 0xE, 0x61}}, {1, 1, {0, 0, 0xD, 0x00}}}, {0, 1, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    for (PlayerMode mode : {PlayerMode::kProTracker, PlayerMode::kShow}) {
      const auto& want = mode == PlayerMode::kProTracker ? c.protracker_rows : c.show_rows;
      NewMachine();
      p().Mode = mode;
      SongBuilder song(2);
      for (const auto& pc : c.cells) song.Set(0, pc.row, pc.channel, pc.cell);
      auto rows = Rows(song, static_cast<int>(want.size()));
      std::vector<int> got;
      for (const auto& r : rows) got.push_back(r.first == 0 ? r.second : -1 - r.second);
      // Rows of the next pattern count as -1 - row.
      std::vector<int> expected = want;
      if (std::string(c.name) == "BreakWinsOverTheLoop") expected.back() = -1;
      EXPECT_EQ(got, expected) << c.name << (mode == PlayerMode::kShow ? " (show)" : "");
    }
  }
}

TEST_F(SongFlow, PatternDelayRepeatsTheRowWithoutItsNotes) {
  // EE2 on row 0: three times six ticks, the note struck once; the last
  // EEx of a row counts.
  for (PlayerMode mode : {PlayerMode::kProTracker, PlayerMode::kShow}) {
    NewMachine();
    p().Mode = mode;
    SongBuilder song(1);
    song.Set(0, 0, 0, {1, 428, 0xE, 0xE5}).Set(0, 0, 1, {0, 0, 0xE, 0xE2});
    Start(song);
    int ticks = 0, notes = 0;
    do {
      NextTick();
      ++ticks;
      notes += ch().Trigger == TriggerNote;
    } while (p().playback.Row == 1);
    EXPECT_EQ(ticks, mode == PlayerMode::kProTracker ? 19 : 7);  // the last is row 1's
    EXPECT_EQ(notes, 1);
  }
}

// The tick of a tempo command: 2.5 / BPM s exactly by ProTracker's rules,
// floor(2 BPM / 5) ticks a second by the show's.
TEST_F(SongFlow, TempoTicks) {
  struct Case {
    PlayerMode mode;
    uint8_t bpm;
    double seconds;  // of 330 ticks
  } cases[] = {
      {PlayerMode::kProTracker, 33, 330 * 2.5 / 33},
      {PlayerMode::kProTracker, 130, 330 * 2.5 / 130},
      {PlayerMode::kProTracker, 255, 330 * 2.5 / 255},
      {PlayerMode::kShow, 33, 330 / 13.0 * 1000 / (1193182.0 / 1193)},
      {PlayerMode::kShow, 130, 330 / 52.0 * 1000 / (1193182.0 / 1193)},
  };
  for (const auto& c : cases) {
    NewMachine();
    p().Mode = c.mode;
    SongBuilder song(1);
    song.Set(0, 0, 0, {0, 0, 0xF, c.bpm});
    Start(song);
    NextTick();
    NextTick();  // the tempo holds from the row's first tick on
    platform::Time from = pc().Now();
    for (int k = 0; k < 330; ++k) NextTick();
    double seconds = static_cast<double>(pc().Now() - from) / platform::kPicosPerSecond;
    // Ticks fall on the timer's interrupts, 1193 / 1193182 s apart.
    EXPECT_NEAR(seconds, c.seconds, 1193 / 1193182.0) << "tempo " << int{c.bpm};
  }
}

TEST_F(SongFlow, SpeedCommandLengthensTheCurrentRow) {
  SongBuilder song(1);
  song.Set(0, 0, 0, {0, 0, 0xF, 0x1F});
  Start(song);
  NextTick();
  EXPECT_EQ(p().playback.Speed, 31);
  int ticks = 1;
  // Taken after the first tick, which is already counted in ticks. The loop then ends on the first
  // tick that changes the row, and that tick is counted too.
  uint16_t row = p().playback.Row;
  while (p().playback.Row == row) {
    NextTick();
    ++ticks;
  }
  EXPECT_EQ(ticks, 32);  // row 0 had 31 ticks; the 32nd is row 1's
}

}  // namespace
}  // namespace modplay
