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
  Time Now() const override { return now; }
  void SleepUntil(Time t) override { now = std::max(now, t) + late; }
};

struct RealTimePc {
  std::shared_ptr<FakeHostClock> clock = std::make_shared<FakeHostClock>();
  std::unique_ptr<Machine> pc;
  RealTimePc() {
    platform::MachineConfig config;
    config.clock = platform::ClockMode::RealTime;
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

TEST(RealTimeRetracePoll, AShortStallIsCaughtUpALongOneLosesRetraces) {
  struct Case {
    Time stall;
    bool caught_up;
  };
  for (const Case& c : {Case{kPeriod * 5 / 2, true}, Case{kPeriod * 7 / 2, true}, Case{kPeriod * 10, false}}) {
    RealTimePc m;
    m.clock->late = 50 * kUs;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(m.WaitRetrace());
    m.clock->now += c.stall;
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(m.WaitRetrace());
    EXPECT_EQ(m.pc->NextRetrace() == 30, c.caught_up) << c.stall << ": " << m.pc->NextRetrace();
  }
}

}  // namespace
