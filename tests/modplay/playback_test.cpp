#include "modplay/playback.h"

#include <gtest/gtest.h>

#include "modplay/effects.h"
#include "tests/modplay/support/play_fixture.h"

namespace modplay {
namespace {

using platform::PortAccess;
using testing::Cell;
using testing::PlayerFixture;
using testing::SongBuilder;

// The card's register traffic, decoded: which voice, which register, what
// value, and at which timer interrupt (TimerTicks) it happened.
struct RegisterAccess {
  uint32_t interrupt;
  uint8_t voice;
  uint8_t reg;
  uint16_t value;
  bool read;
  bool operator==(const RegisterAccess&) const = default;
};

std::ostream& operator<<(std::ostream& os, const RegisterAccess& a) {
  return os << "{irq " << a.interrupt << " voice " << int{a.voice} << (a.read ? " read " : " reg ") << std::hex
            << int{a.reg} << " = " << a.value << std::dec << "}";
}

class CardLog {
 public:
  CardLog(platform::Machine& pc, const Player& p) : pc_(pc), p_(p) {
    pc_.Ports().SetObserver([this](const PortAccess& a) { Observe(a); });
  }
  ~CardLog() { pc_.Ports().SetObserver(nullptr); }
  std::vector<RegisterAccess> log;
  std::vector<PortAccess> raw;
  std::vector<bool> enabled;  // interrupts enabled at each raw access

  std::vector<RegisterAccess> At(uint32_t interrupt) const {
    std::vector<RegisterAccess> out;
    for (const auto& a : log)
      if (a.interrupt == interrupt) out.push_back(a);
    return out;
  }

 private:
  void Observe(const PortAccess& a) {
    raw.push_back(a);
    enabled.push_back(pc_.InterruptsEnabled());
    uint16_t base = p_.gus.GusBasePort;
    uint32_t irq = p_.playback.TimerTicks;
    if (a.port == base + gf1port::kVoiceSelect && a.kind == PortAccess::Out8) voice_ = static_cast<uint8_t>(a.value);
    if (a.port == base + gf1port::kRegisterSelect && a.kind == PortAccess::Out8) reg_ = static_cast<uint8_t>(a.value);
    bool data = a.port == base + gf1port::kDataLow || a.port == base + gf1port::kDataHigh;
    if (!data) return;
    bool read = a.kind == PortAccess::In8 || a.kind == PortAccess::In16;
    log.push_back({irq, voice_, reg_, a.value, read});
  }
  platform::Machine& pc_;
  const Player& p_;
  uint8_t voice_ = 0;
  uint8_t reg_ = 0;
};

RegisterAccess W(uint32_t irq, uint8_t voice, uint8_t reg, uint16_t value) { return {irq, voice, reg, value, false}; }

class PlaybackTest : public PlayerFixture {};

TEST_F(PlaybackTest, TicksRowsAndTheirSpacing) {
  SongBuilder song(1);
  Start(song);
  std::vector<uint32_t> ticks;
  std::vector<uint32_t> row_ticks;
  p().RowHook = [&](uint16_t, uint16_t) { row_ticks.push_back(p().playback.TimerTicks); };
  for (int k = 0; k < 60; ++k) {
    NextTick();
    ticks.push_back(p().playback.TimerTicks);
  }
  // The phase starts at 0 and TempoStep is 16 short of 2^32 / 20: the
  // first carry comes at the 21st interrupt, then every 20th.
  EXPECT_EQ(ticks[0], 21u);
  for (size_t k = 1; k < ticks.size(); ++k) EXPECT_EQ(ticks[k] - ticks[k - 1], 20u) << "tick " << k;
  ASSERT_EQ(row_ticks.size(), 10u);
  EXPECT_EQ(row_ticks[0], ticks[0]);  // the first tick is a row tick
  for (size_t k = 1; k < row_ticks.size(); ++k) EXPECT_EQ(row_ticks[k] - row_ticks[k - 1], 120u);  // 6 ticks
}

TEST_F(PlaybackTest, TempoCommandsGiveWholeHertz) {
  struct Case {
    uint8_t param;
    int hz;
  } cases[] = {{0x20, 12}, {0x21, 13}, {0x7D, 50}, {0xFF, 102}};
  for (const auto& c : cases) {
    NewMachine();
    SongBuilder song(1);
    song.Set(0, 0, 1, {0, 0, 0xF, c.param});
    Start(song);
    NextTick();
    EXPECT_EQ(p().playback.TempoStep, TempoStepForHz(static_cast<uint16_t>(c.hz)));
    NextTick();  // the phase left by the old rate shortens the first gap
    uint32_t first = p().playback.TimerTicks;
    uint32_t lo = 1000 / c.hz, hi = (1000 + c.hz - 1) / c.hz;
    int ticks = 0;
    uint32_t last = first;
    while (p().playback.TimerTicks - first < 10000) {
      NextTick();
      uint32_t gap = p().playback.TimerTicks - last;
      EXPECT_TRUE(gap == lo || gap == hi) << "F" << std::hex << int{c.param} << std::dec << " gap " << gap;
      last = p().playback.TimerTicks;
      ++ticks;
    }
    EXPECT_NEAR(ticks, c.hz * 10, 1) << "F" << std::hex << int{c.param};
  }
}

TEST_F(PlaybackTest, PreviousHandlerEvery55thInterrupt) {
  SongBuilder song(1);
  Start(song);
  uint32_t bios = pc().BiosTicks();
  for (int k = 1; k <= 330; ++k) {
    CardLog card(pc(), p());
    Interrupt();
    ASSERT_EQ(pc().BiosTicks() - bios, static_cast<uint32_t>(k / 55)) << "interrupt " << k;
    // The end of interrupt is the handler's first act, and interrupts are
    // enabled for everything after it; the previous handler sends its own.
    ASSERT_FALSE(card.raw.empty());
    EXPECT_EQ(card.raw.front(), (PortAccess{PortAccess::Out8, 0x20, 0x20}));
    for (size_t i = 1; i < card.raw.size(); ++i) EXPECT_TRUE(card.enabled[i]);
    int eois = 0;
    for (const auto& a : card.raw) eois += a == PortAccess{PortAccess::Out8, 0x20, 0x20};
    EXPECT_EQ(eois, k % 55 == 0 ? 2 : 1) << "interrupt " << k;
  }
}

TEST_F(PlaybackTest, TimerProgrammedWithInterruptsDisabledAndRestored) {
  NewMachine();
  SongBuilder song(1);
  WriteModule("song.mod", song);
  ModReset(p());
  ModLoad(p(), "song.mod");
  {
    CardLog card(pc(), p());
    ModStart(p());
    std::vector<PortAccess> timer;
    for (size_t i = 0; i < card.raw.size(); ++i) {
      if (card.raw[i].port != 0x40 && card.raw[i].port != 0x43) continue;
      timer.push_back(card.raw[i]);
      EXPECT_FALSE(card.enabled[i]);
    }
    EXPECT_EQ(timer,
              (std::vector<PortAccess>{
                  {PortAccess::Out8, 0x43, 0x36}, {PortAccess::Out8, 0x40, 0xA9}, {PortAccess::Out8, 0x40, 0x04}}));
  }
  EXPECT_EQ(pc().pit().Divisor(), 1193u);
  EXPECT_TRUE(pc().InterruptsEnabled());
  for (int k = 0; k < 100; ++k) Interrupt();
  {
    CardLog card(pc(), p());
    ModStop(p());
    // The voices of the module's channels halt, last channel first.
    std::vector<RegisterAccess> halts;
    for (const auto& a : card.log) halts.push_back(a);
    uint32_t t = p().playback.TimerTicks;
    EXPECT_EQ(halts,
              (std::vector<RegisterAccess>{W(t, 3, 0x00, 3), W(t, 3, 0x0D, 3), W(t, 2, 0x00, 3), W(t, 2, 0x0D, 3),
                                           W(t, 1, 0x00, 3), W(t, 1, 0x0D, 3), W(t, 0, 0x00, 3), W(t, 0, 0x0D, 3)}));
  }
  EXPECT_EQ(pc().pit().Divisor(), 65536u);
  uint32_t ticks = p().playback.TimerTicks;
  uint32_t bios = pc().BiosTicks();
  for (int k = 0; k < 5; ++k) pc().Idle();
  EXPECT_EQ(p().playback.TimerTicks, ticks);  // the handler is gone
  EXPECT_EQ(pc().BiosTicks(), bios + 5);      // the system's handler is back
}

TEST_F(PlaybackTest, NoteRampedDownAtFourthInterruptAndStartedAtFifth) {
  SongBuilder song(1);
  song.Set(0, 0, 0, {1, 428});
  Start(song);
  CardLog card(pc(), p());
  NextTick();
  uint32_t t = p().playback.TimerTicks;
  for (int k = 0; k < 19; ++k) Interrupt();
  EXPECT_TRUE(card.At(t).empty());
  EXPECT_TRUE(card.At(t + 1).empty());
  EXPECT_TRUE(card.At(t + 3).empty());
  for (uint32_t k = t + 6; k < t + 20; ++k) EXPECT_TRUE(card.At(k).empty()) << k;

  uint16_t vol40 = VolumeTable[40];
  // Fourth interrupt: channel 0 restarts, so it glides down to silence
  // from its volume at the tick (0: nothing played yet); the other
  // channels only have their voice selected.
  EXPECT_EQ(card.At(t + 4),
            (std::vector<RegisterAccess>{W(t + 4, 0, 0x0D, 3), W(t + 4, 0, 0x07, SilentVolume >> 8),
                                         W(t + 4, 0, 0x08, SilentVolume >> 8), W(t + 4, 0, 0x0D, 0x40)}));
  // Fifth: stop, place, loop of the new sample, stop again, the volume
  // from 0 (after the ramp) to 40 as a ramp up, the frequency; the other
  // channels get their (unchanged) volume and frequency; then the start.
  uint32_t five = t + 5;
  std::vector<RegisterAccess> want = {
      W(five, 0, 0x00, 3),
      W(five, 0, 0x0A, 0),
      W(five, 0, 0x0B, 0),
      W(five, 0, 0x04, 1000 >> 7),
      W(five, 0, 0x05, (1000 & 0x7F) << 9),
      W(five, 0, 0x02, 0),
      W(five, 0, 0x03, 0),
      W(five, 0, 0x00, 3),
      W(five, 0, 0x0D, 3),
      W(five, 0, 0x07, SilentVolume >> 8),
      W(five, 0, 0x08, vol40 >> 8),
      W(five, 0, 0x0D, 0x00),
      W(five, 0, 0x01, p().gus.FrequencyTable[428]),
  };
  for (uint8_t v = 1; v < 4; ++v) {
    want.push_back(W(five, v, 0x0D, 3));
    want.push_back(W(five, v, 0x09, SilentVolume));
    want.push_back(W(five, v, 0x01, 0));
  }
  want.push_back(W(five, 0, 0x00, 0));  // play once: sample 1 has no loop
  EXPECT_EQ(card.At(five), want);
}

TEST_F(PlaybackTest, SampleChangeWithoutNoteMovesTheVoice) {
  SongBuilder song(1);
  // Channel 0: sample 1 then sample 2 without a note. Channel 1: a sample
  // number alone on a channel that never had one.
  song.Set(0, 0, 0, {1, 428}).Set(0, 1, 0, {2, 0}).Set(0, 1, 1, {2, 0});
  Start(song);
  for (int k = 0; k < 6; ++k) NextTick();
  CardLog card(pc(), p());
  NextTick();  // row 1
  uint32_t t = p().playback.TimerTicks;
  for (int k = 0; k < 5; ++k) Interrupt();
  std::vector<RegisterAccess> v0, v1;
  for (const auto& a : card.At(t + 5)) {
    if (a.voice == 0) v0.push_back(a);
    if (a.voice == 1) v1.push_back(a);
  }
  // Channel 0 reads the voice's position, places the voice at the same
  // distance into sample 2 (which starts at card address 1001), sets the
  // loop and starts the voice in loop mode.
  ASSERT_GE(v0.size(), 11u);
  EXPECT_TRUE(v0[0].read && v0[0].reg == 0x8A);
  EXPECT_TRUE(v0[1].read && v0[1].reg == 0x8B);
  uint16_t at = static_cast<uint16_t>((v0[0].value << 7) | ((v0[1].value >> 9) & 0x7F));
  uint32_t place = 1001 + std::min<uint16_t>(at, 999);
  EXPECT_EQ(v0[2], W(t + 5, 0, 0x0A, static_cast<uint16_t>(place >> 7)));
  EXPECT_EQ(v0[3], W(t + 5, 0, 0x0B, static_cast<uint16_t>((place & 0x7F) << 9)));
  EXPECT_EQ(v0[4], W(t + 5, 0, 0x04, static_cast<uint16_t>((1001 + 1000) >> 7)));
  EXPECT_EQ(v0[8], W(t + 5, 0, 0x00, 8));
  // Channel 1 has nothing to move: only its volume and frequency.
  for (const auto& a : v1)
    EXPECT_TRUE(a.reg == 0x0D || a.reg == 0x07 || a.reg == 0x08 || a.reg == 0x09 || a.reg == 0x01) << a;
}

TEST_F(PlaybackTest, OffsetWithoutNotePlacesTheVoiceOnly) {
  SongBuilder song(1);
  song.Set(0, 0, 0, {2, 428}).Set(0, 1, 0, {0, 0, 0x9, 0x03});
  Start(song);
  for (int k = 0; k < 6; ++k) NextTick();
  CardLog card(pc(), p());
  NextTick();
  uint32_t t = p().playback.TimerTicks;
  for (int k = 0; k < 5; ++k) Interrupt();
  auto ramp = card.At(t + 4);
  ASSERT_EQ(ramp.size(), 4u);
  EXPECT_EQ(ramp.back(), W(t + 4, 0, 0x0D, 0x40));
  EXPECT_EQ(ramp[1], W(t + 4, 0, 0x07, SilentVolume >> 8));
  EXPECT_EQ(ramp[2], W(t + 4, 0, 0x08, VolumeTable[63] >> 8));
  auto voice = card.At(t + 5);
  uint32_t place = 1001 + 768;  // sample 2 starts after sample 1's 1000 + 1 bytes
  ASSERT_GE(voice.size(), 2u);
  EXPECT_EQ(voice[0], W(t + 5, 0, 0x0A, static_cast<uint16_t>(place >> 7)));
  EXPECT_EQ(voice[1], W(t + 5, 0, 0x0B, static_cast<uint16_t>((place & 0x7F) << 9)));
  for (const auto& a : voice) EXPECT_NE(a.reg, 0x00) << a;  // no stop, no start
}

TEST_F(PlaybackTest, SongLengthAndRestart) {
  struct Case {
    uint8_t length, restart;
    std::vector<int> positions;
  } cases[] = {
      {0, 0x7F, {0, 0, 0, 0}},          {0, 2, {2, 2, 2}},
      {3, 0x7F, {0, 1, 2, 0, 1, 2, 0}}, {8, 5, {0, 1, 2, 3, 4, 5, 6, 7, 5, 6, 7, 5}},
      {2, 120, {0, 1, 0, 1}},
  };
  for (const auto& c : cases) {
    NewMachine();
    SongBuilder song(8);
    song.mod.song_length = c.length;
    song.mod.restart = c.restart;
    for (uint16_t k = 0; k < 8; ++k) song.Set(k, 0, 0, {0, 0, 0xD, 0});  // one row a pattern
    Start(song);
    std::vector<int> positions;
    p().RowHook = [&](uint16_t pos, uint16_t) { positions.push_back(pos); };
    while (positions.size() < c.positions.size()) Interrupt();
    EXPECT_EQ(positions, c.positions) << "length " << int{c.length} << " restart " << int{c.restart};
  }
}

TEST_F(PlaybackTest, PatternBreakInEightChannels) {
  NewMachine();
  SongBuilder song(2, 8);
  song.Set(0, 0, 7, {0, 0, 0xD, 0x16});
  Start(song);
  std::vector<std::tuple<int, int, uint32_t>> rows;
  p().RowHook = [&](uint16_t pos, uint16_t row) { rows.emplace_back(pos, row, p().playback.RowPointer); };
  while (rows.size() < 3) Interrupt();
  EXPECT_EQ(rows[1], std::make_tuple(1, 16, 1u * 256 * 8 + 16u * 32));
  EXPECT_EQ(rows[2], std::make_tuple(1, 17, 1u * 256 * 8 + 17u * 32));
}

}  // namespace
}  // namespace modplay
