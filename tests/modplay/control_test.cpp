#include <gtest/gtest.h>

#include <string>

#include "modplay/player.h"
#include "tests/modplay/support/play_fixture.h"

namespace modplay {
namespace {

using testing::PlayerFixture;
using testing::SongBuilder;

class Control : public PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    NewMachine();
    WriteModule("four.mod", SongBuilder(1, 4));
    WriteModule("eight.mod", SongBuilder(2, 8));
    ModUnitInit(p());
    ModReset(p());
  }
  // Whether our handler owns interrupt 8: it counts TimerTicks.
  bool TimerRuns() {
    uint32_t before = p().playback.TimerTicks;
    pc().Idle();
    return p().playback.TimerTicks != before;
  }
  void ExpectState(bool loaded, bool playing) {
    EXPECT_EQ(p().ModLoaded, loaded);
    EXPECT_EQ(p().ModPlaying, playing);
    EXPECT_EQ(TimerRuns(), playing);
    EXPECT_EQ(pc().pit().Divisor(), playing ? 1193u : 65536u);
    EXPECT_EQ(pc().dos_memory().Pool().InUse() != 0, loaded);  // the pattern block
  }
};

TEST_F(Control, StateTable) {
  ExpectState(false, false);
  ModStart(p());  // nothing loaded: nothing starts
  ExpectState(false, false);
  ModLoad(p(), "four.mod");
  ExpectState(true, false);
  ModReset(p());  // loaded, not playing: stays loaded
  ExpectState(true, false);
  ModStart(p());
  ExpectState(true, true);
  ModStart(p());  // a second start changes nothing
  ExpectState(true, true);
  ModStop(p());
  ExpectState(false, false);
  ModStop(p());
  ExpectState(false, false);
  ModLoad(p(), "four.mod");
  ModStart(p());
  ModReset(p());  // playing: the reset stops and unloads
  ExpectState(false, false);
  // The system's handler counts the time of day again.
  uint32_t bios = pc().BiosTicks();
  pc().Idle();
  EXPECT_EQ(pc().BiosTicks(), bios + 1);
}

TEST_F(Control, LoadWhilePlayingStopsAndReplaces) {
  ModLoad(p(), "four.mod");
  ModStart(p());
  for (int k = 0; k < 200; ++k) pc().Idle();
  size_t four_block = pc().dos_memory().Pool().InUse();
  ModLoad(p(), "eight.mod");
  ExpectState(true, false);
  EXPECT_EQ(p().module.ChannelCount, 8);
  EXPECT_EQ(pc().dos_memory().Pool().InUse(), 4 * four_block);  // two 8-channel patterns, the old block gone
  EXPECT_EQ(pc().dos_memory().Pool().BlockCount(), 1u);
  EXPECT_EQ(p().MasterVolume, 32);
  ModStart(p());
  ExpectState(true, true);
}

TEST_F(Control, FailedLoads) {
  struct Case {
    const char* what;
    std::string name;
    size_t dos_budget;
    uint16_t master_after;
  } cases[] = {
      {"missing file", "absent.mod", platform::DosMemory::kDefaultBudget, 17},
      {"255-character name", std::string(255, 'a'), platform::DosMemory::kDefaultBudget, 17},
      {"no memory for the patterns", "eight.mod", 1000, 32},  // the file opened: its volume is taken
  };
  for (const auto& c : cases) {
    NewMachine({.dos_budget = c.dos_budget});
    ModReset(p());
    p().MasterVolume = 17;
    ModLoad(p(), c.name);
    EXPECT_FALSE(p().ModLoaded) << c.what;
    EXPECT_EQ(p().MasterVolume, c.master_after) << c.what;
    platform::Time before = pc().Now();
    ModStart(p());
    ModFadeTo(p(), 0);  // returns at once
    EXPECT_FALSE(p().ModPlaying) << c.what;
    EXPECT_EQ(pc().Now(), before) << c.what;
    ModStop(p());
  }
  // A name one shorter is passed on to the file system.
  NewMachine();
  ModLoad(p(), std::string(254, 'a'));
  EXPECT_EQ(p().module.LoadError, kLoadFileNotOpened);
}

// The fade's steps: (TimerTicks when the new value was first seen, value).
class Fade : public Control {
 protected:
  std::vector<std::pair<uint32_t, uint16_t>> Steps(uint16_t target) {
    steps_.clear();
    last_ = p().MasterVolume;
    if (!watcher_) {
      // The machine brings its timed devices up to the clock at every step
      // of it: the watcher sees each value the fade stores.
      pc().AddTimedDevice([this](platform::Time) {
        if (p().MasterVolume != last_) steps_.emplace_back(p().playback.TimerTicks, last_ = p().MasterVolume);
      });
      watcher_ = true;
    }
    start_ = p().playback.TimerTicks;
    ModFadeTo(p(), target);
    pc().Idle();  // lets the watcher see the last value
    return steps_;
  }
  std::vector<std::pair<uint32_t, uint16_t>> steps_;
  uint16_t last_ = 0;
  bool watcher_ = false;
  uint32_t start_ = 0;
};

TEST_F(Fade, DownInStepsOfTenInterrupts) {
  ModLoad(p(), "four.mod");
  ModStart(p());
  auto steps = Steps(60);
  ASSERT_EQ(steps.size(), 4u);
  uint32_t previous = start_;
  for (size_t k = 0; k < steps.size(); ++k) {
    EXPECT_EQ(steps[k].second, 63 - k);
    EXPECT_GE(steps[k].first - previous, 10u);
    EXPECT_LE(steps[k].first - previous, 11u);
    previous = steps[k].first;
  }
  EXPECT_EQ(p().MasterVolume, 60);
}

TEST_F(Fade, TargetAbove64IsFullVolume) {
  ModLoad(p(), "eight.mod");  // starts at 32
  ModStart(p());
  auto steps = Steps(200);
  ASSERT_EQ(steps.size(), 32u);
  EXPECT_EQ(steps.back().second, 64);
  EXPECT_EQ(p().MasterVolume, 64);
  platform::Time before = pc().Now();
  ModFadeTo(p(), 64);  // already there: at once
  EXPECT_EQ(pc().Now(), before);
}

TEST_F(Control, WithoutTheCardTheSongStillRuns) {
  NewMachine({.gus_present = false});
  ModUnitInit(p());
  ModReset(p());
  ModLoad(p(), "four.mod");
  ModStart(p());
  EXPECT_TRUE(p().ModPlaying);
  for (int k = 0; k < 500; ++k) pc().Idle();
  EXPECT_GT(p().playback.Row, 3);
  ModFadeTo(p(), 0);
  ModStop(p());
  ModReset(p());
  EXPECT_FALSE(p().ModLoaded);
}

TEST_F(Control, APlayerThatGoesAwayWhilePlayingGivesTheTimerBack) {
  ModLoad(p(), "four.mod");
  ModStart(p());
  for (int k = 0; k < 100; ++k) pc().Idle();
  player_.reset();
  EXPECT_EQ(pc().pit().Divisor(), 65536u);
  uint32_t bios = pc().BiosTicks();
  for (int k = 0; k < 3; ++k) pc().Idle();
  EXPECT_EQ(pc().BiosTicks(), bios + 3);
}

TEST_F(Control, UltrasndChoosesThePort) {
  NewMachine({.gus_port = 0x240});
  pc().env().Set("ULTRASND", "240,1,1,5,5");
  ModUnitInit(p());
  EXPECT_EQ(p().gus.GusBasePort, 0x240);
}

}  // namespace
}  // namespace modplay
