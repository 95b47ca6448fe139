// Real time on a host clock the test drives: no waiting, and wake-ups as
// late as the test likes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/machine.h"

namespace {

using platform::Machine;
using platform::Time;

const Time kPeriod = platform::Vga::RetraceBegin(1) - platform::Vga::RetraceBegin(0);
constexpr Time kUs = platform::kPicosPerSecond / 1'000'000;

class FakeHostClock : public platform::HostClock {
 public:
  Time now = 0;
  Time late = 0;  // every sleep wakes this much after its time
  Time stop = 0;  // the next sleep wakes this much later still (the process stopped in it)
  Time Now() const override { return now; }
  void SleepUntil(Time t) override {
    now = std::max(now, t) + late + stop;
    stop = 0;
  }
};

struct RealTimePc {
  std::shared_ptr<FakeHostClock> clock = std::make_shared<FakeHostClock>();
  std::unique_ptr<Machine> pc;
  explicit RealTimePc(platform::ClockMode mode = platform::ClockMode::RealTime) {
    platform::MachineConfig config;
    config.clock = mode;
    config.host_clock = clock;
    pc = std::make_unique<Machine>(config);
    pc->vga().BiosSetMode(platform::kMode13h);
  }
  bool Bit() { return pc->In8(platform::kInputStatusPort) & platform::kRetraceBit; }
  // A wait for the retrace as the show does it; false when it has not come
  // within 100 reads.
  bool WaitRetrace() {
    int reads = 0;
    while (!Bit())
      if (++reads > 100) return false;
    while (Bit())
      if (++reads > 100) return false;
    return true;
  }
};

TEST(RealTimeRetracePoll, EveryRetraceCountsOnceThoughTheHostWakesLateOrWorks) {
  struct Case {
    Time late, work;  // a wake-up's delay; the program's work between waits
  };
  for (const Case& c : {Case{0, 0}, Case{100 * kUs, 0}, Case{1000 * kUs, 200 * kUs}, Case{0, 10'000 * kUs},
                        Case{2000 * kUs, 11'000 * kUs}}) {
    RealTimePc m;
    m.clock->late = c.late;
    for (int i = 0; i < 60; ++i) {
      ASSERT_TRUE(m.WaitRetrace()) << c.late << " " << c.work << " at " << i;
      m.clock->now += c.work;
    }
    EXPECT_EQ(m.pc->NextRetrace(), 60) << c.late << " " << c.work;
    // The program's work after a wait starts in the frame, not at its end.
    EXPECT_LT(m.pc->Now(), platform::Vga::RetraceBegin(60)) << c.late << " " << c.work;
  }
}

// A stall up to kPauseThreshold is caught up; a longer one is a pause.
TEST(RealTimeRetracePoll, AShortStallIsCaughtUpALongOneIsAPause) {
  struct Case {
    Time stall;
    int64_t pauses;
  };
  for (const Case& c :
       {Case{kPeriod * 5 / 2, 0}, Case{kPeriod * 7 / 2, 0}, Case{platform::kPauseThreshold - 100 * kUs, 0},
        Case{platform::kPauseThreshold + kPeriod, 1}, Case{kPeriod * 10, 1}}) {
    RealTimePc m;
    m.clock->late = 50 * kUs;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(m.WaitRetrace());
    m.clock->now += c.stall;
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(m.WaitRetrace());
    EXPECT_EQ(m.pc->Pauses(), c.pauses) << c.stall;
    // Every retrace counted once, the stall's too, or none fell due in it.
    EXPECT_EQ(m.pc->NextRetrace(), 30) << c.stall;
  }
}

// Counts the card's output.
struct CountingSink : platform::AudioSink {
  int64_t frames = 0;
  void Frames(const float* /*stereo*/, size_t n, uint32_t /*rate*/) override { frames += static_cast<int64_t>(n); }
};

TEST(RealTimePause, AfterAStopTheMachineGoesOnFromWhereItStopped) {
  constexpr Time kStop = 10 * platform::kPicosPerSecond;
  // The process stops while the machine sleeps in a wait (it wakes 10 s
  // late), or while the program works between two accesses.
  for (bool in_sleep : {true, false}) {
    RealTimePc m;
    CountingSink sink;
    m.pc->gf1()->SetSink(&sink);
    m.clock->late = 100 * kUs;
    struct Counts {
      int64_t retraces, ticks, card_frames;
    };
    auto counts = [&m, &sink] { return Counts{m.pc->NextRetrace(), m.pc->BiosTicks(), sink.frames}; };
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(m.WaitRetrace());
    Counts before = counts();
    if (in_sleep) {
      m.clock->stop = kStop;
    } else {
      m.clock->now += kStop;
    }
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(m.WaitRetrace()) << in_sleep << " at " << i;
    Counts after = counts();
    // The second 60 frames took as much machine time as the first.
    EXPECT_EQ(after.retraces, 120) << in_sleep;
    EXPECT_NEAR(after.ticks - before.ticks, before.ticks, 1) << in_sleep;
    EXPECT_NEAR(static_cast<double>(after.card_frames - before.card_frames), static_cast<double>(before.card_frames),
                before.card_frames * 0.02)
        << in_sleep;
    EXPECT_GT(before.card_frames, 0);
    EXPECT_LT(m.pc->Now(), platform::Vga::RetraceBegin(120)) << in_sleep;
    EXPECT_EQ(m.pc->Pauses(), 1) << in_sleep;
    EXPECT_NEAR(static_cast<double>(m.pc->PausedTime()), static_cast<double>(kStop), static_cast<double>(kPeriod))
        << in_sleep;
    // The host clock on the machine's time line is where the machine is.
    EXPECT_LT(m.pc->HostNow() - m.pc->Now(), kPeriod) << in_sleep;
  }
}

TEST(RealTimePause, WaitingForAKeyIsNoPause) {
  RealTimePc m;
  platform::MachineHost host;
  host.wait_for_key = [&m] {
    m.clock->now += 3 * platform::kPicosPerSecond;
    m.pc->keyboard().Push({'y', 0x15});
    return true;
  };
  m.pc->SetHost(host);
  EXPECT_EQ(m.pc->BiosReadKey().ascii, 'y');
  EXPECT_EQ(m.pc->Pauses(), 0);
  EXPECT_GE(m.pc->Now(), 3 * platform::kPicosPerSecond);
  EXPECT_GE(m.pc->BiosTicks(), 54u);  // 18.2 ticks a second went on meanwhile
}

// A run that starts in virtual time (as fast as it goes, the host clock
// standing still or far ahead) and goes on in real time from where the
// machine is: the next frames come at the host's pace, one period each,
// neither caught up in a burst nor waited for, and no pause is counted.
TEST(RealTimeEntry, FromVirtualTimeTheMachineGoesOnAtTheHostsPaceFromWhereItIs) {
  for (Time host_at_entry : {Time{0}, 20 * platform::kPicosPerSecond}) {
    RealTimePc m(platform::ClockMode::Virtual);
    for (int i = 0; i < 600; ++i) ASSERT_TRUE(m.WaitRetrace());
    EXPECT_EQ(m.clock->now, 0) << "virtual time does not look at the host";
    m.clock->now = host_at_entry;
    m.pc->EnterRealTime();
    EXPECT_EQ(m.pc->Mode(), platform::ClockMode::RealTime);
    EXPECT_EQ(m.pc->HostNow(), m.pc->Now()) << host_at_entry;
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(m.WaitRetrace()) << host_at_entry << " at " << i;
    EXPECT_EQ(m.pc->NextRetrace(), 660) << host_at_entry;
    EXPECT_NEAR(static_cast<double>(m.clock->now - host_at_entry), static_cast<double>(60 * kPeriod),
                static_cast<double>(kPeriod))
        << host_at_entry;
    EXPECT_EQ(m.pc->Pauses(), 0) << host_at_entry;
    // A second entry changes nothing.
    Time origin_now = m.pc->HostNow();
    m.pc->EnterRealTime();
    EXPECT_EQ(m.pc->HostNow(), origin_now);
  }
}

// In real time every access to the sound card first catches the machine up
// with the host, as every other port access does: whether the run started
// in real time or entered it from virtual time, where the card's writes
// skip that step.
TEST(RealTimeEntry, EveryAccessToTheCardCatchesUpWithTheHost) {
  using platform::gf1port::kDataHigh;
  using platform::gf1port::kDataLow;
  using platform::gf1port::kDramData;
  using platform::gf1port::kRegisterSelect;
  const uint16_t b = platform::kDefaultGusPort;
  struct Access {
    const char* name;
    void (*run)(Machine&, uint16_t);
  };
  const Access accesses[] = {
      {"Out8 select", [](Machine& pc, uint16_t base) { pc.Out8(base + kRegisterSelect, 0x43); }},
      {"Out8 data low", [](Machine& pc, uint16_t base) { pc.Out8(base + kDataLow, 0x12); }},
      {"Out8 data high", [](Machine& pc, uint16_t base) { pc.Out8(base + kDataHigh, 0x34); }},
      {"Out16 data", [](Machine& pc, uint16_t base) { pc.Out16(base + kDataLow, 0x5678); }},
      {"Out8 DRAM", [](Machine& pc, uint16_t base) { pc.Out8(base + kDramData, 0x9A); }},
      {"In8 DRAM", [](Machine& pc, uint16_t base) { pc.In8(base + kDramData); }},
      {"In16 data", [](Machine& pc, uint16_t base) { pc.In16(base + kDataLow); }},
  };
  for (platform::ClockMode start : {platform::ClockMode::RealTime, platform::ClockMode::Virtual}) {
    RealTimePc m(start);
    m.pc->EnterRealTime();
    for (const Access& a : accesses) {
      m.clock->now += 3 * kPeriod / 2;
      a.run(*m.pc, b);
      EXPECT_EQ(m.pc->Now(), m.pc->HostNow()) << a.name << (start == platform::ClockMode::Virtual ? ", entered" : "");
    }
  }
}

// The machine sleeps until the retrace bit changes, not for each of the
// timer's interrupts between (the music's 1000 a second): they all run, at
// their own instants, when it wakes.
TEST(RealTimeSleeps, AWaitForTheRetraceSleepsOncePerChangeWhateverTheTimerRate) {
  for (Time late : {Time{0}, 300 * kUs}) {
    RealTimePc m;
    m.clock->late = late;
    m.pc->Out8(platform::kPitControlPort, 0x36);  // channel 0, mode 3, low then high byte
    m.pc->Out8(platform::kPitChannel0Port, 1193 & 0xFF);
    m.pc->Out8(platform::kPitChannel0Port, 1193 >> 8);
    ASSERT_TRUE(m.WaitRetrace());
    const int64_t sleeps = m.pc->Sleeps();
    const uint32_t ticks = m.pc->BiosTicks();
    for (int i = 0; i < 70; ++i) ASSERT_TRUE(m.WaitRetrace()) << late;
    // The bit's rise and fall each frame, and none besides.
    EXPECT_LE(m.pc->Sleeps() - sleeps, 2 * 70) << late;
    EXPECT_GE(m.pc->Sleeps() - sleeps, 70) << late;
    // 70 periods of 14.27 ms: 999 interrupts, every one of them.
    EXPECT_NEAR(static_cast<double>(m.pc->BiosTicks() - ticks), 70 * 14.268, 1.5) << late;
  }
}

}  // namespace
