/*
 * Drives a Machine through its I/O ports and checks its virtual clock, palette, timer and
 * interrupts. Reads in a wait loop and calls to WaitUntil move the clock, so exact times and
 * counts can be expected. A typical timer test installs a handler at vector 8, programs the
 * divisor, lets time pass and looks at the calls. The handler has to send the end of interrupt
 * before the next one can arrive.
 */
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::Machine;
using platform::Time;

constexpr Time kMs = platform::kPicosPerSecond / 1000;

// The control byte selects low byte then high byte, so the order of the two data writes matters.
// For 1193 (0x04A9) 0xA9 goes first, then 0x04.
void ProgramTimer(Machine& pc, uint16_t divisor) {
  pc.Out8(platform::kPitControlPort, 0x36);
  pc.Out8(platform::kPitChannel0Port, static_cast<uint8_t>(divisor));
  pc.Out8(platform::kPitChannel0Port, static_cast<uint8_t>(divisor >> 8));
}

// Polls the retrace bit the way a wait loop does, n times round.
void PollRetraces(Machine& pc, int n) {
  // Each round waits for the bit to rise and then to fall, so it ends once a retrace is over.
  // Called during a retrace, it counts that one.
  for (int i = 0; i < n; ++i) {
    while (!(pc.In8(platform::kInputStatusPort) & platform::kRetraceBit)) {
    }
    while (pc.In8(platform::kInputStatusPort) & platform::kRetraceBit) {
    }
  }
}

TEST(VirtualClock, SameProgramSameTimeline) {
  auto run = [] {
    Machine pc;
    std::vector<Time> seen;
    pc.SetVector(8, [&] {
      seen.push_back(pc.Now());
      pc.Out8(platform::kPicCommandPort, platform::kEndOfInterrupt);
    });
    ProgramTimer(pc, 1193);
    PollRetraces(pc, 20);
    seen.push_back(pc.Now());
    return seen;
  };
  std::vector<Time> a = run();
  EXPECT_EQ(a, run());
  EXPECT_GT(a.size(), 250u);  // about 285 ms of 1 kHz interrupts
}

TEST(VirtualClock, RetracePollMovesToEachChangeAndCountsRetraces) {
  Machine pc;
  pc.vga().BiosSetMode(platform::kMode13h);
  EXPECT_EQ(pc.vga().RetracesEndedSinceGraphics(pc.Now()), 0);
  PollRetraces(pc, 1);
  EXPECT_EQ(pc.vga().RetracesEndedSinceGraphics(pc.Now()), 1);
  // The clock waits at the next retrace's beginning, which has not happened.
  EXPECT_EQ(pc.Now(), platform::Vga::RetraceBegin(1));
  EXPECT_EQ(pc.NextRetrace(), 1);
  PollRetraces(pc, 69);
  EXPECT_EQ(pc.vga().RetracesEndedSinceGraphics(pc.Now()), 70);
  EXPECT_EQ(pc.Now(), platform::Vga::RetraceBegin(70));
  // 70 frames of 359200 dots at 25.175 MHz, plus the 412 lines before a retrace.
  EXPECT_NEAR(static_cast<double>(pc.Now()) / platform::kPicosPerSecond, (70 * 359200.0 + 412 * 800) / 25175000.0,
              1e-9);
}

TEST(Dac, IndexAdvancesAfterBlueAndKeepsSixBits) {
  Machine pc;
  pc.Out8(platform::kDacWriteIndexPort, 255);
  // Only the low six bits stay: 0xFF becomes 0x3F and 0x41 becomes 0x01. The six values fill entry
  // 255 and then entry 0.
  for (uint8_t v : {0xFF, 0x41, 0x02, 7, 8, 9}) pc.Out8(platform::kDacDataPort, v);
  const auto& dac = pc.vga().Dac();
  EXPECT_EQ(dac[255 * 3], 0x3F);
  EXPECT_EQ(dac[255 * 3 + 1], 0x01);
  EXPECT_EQ(dac[255 * 3 + 2], 0x02);
  EXPECT_EQ(dac[0], 7);  // wrapped from 255 to 0
  pc.Out8(platform::kDacReadIndexPort, 255);
  EXPECT_EQ(pc.In8(platform::kDacDataPort), 0x3F);
  EXPECT_EQ(pc.In8(platform::kDacDataPort), 0x01);
  EXPECT_EQ(pc.In8(platform::kDacDataPort), 0x02);
  EXPECT_EQ(pc.In8(platform::kDacDataPort), 7);
}

TEST(Dac, WriteIndexRestartsTheComponentCountAnd768BytesSetEverything) {
  Machine pc;
  pc.Out8(platform::kDacWriteIndexPort, 10);
  pc.Out8(platform::kDacDataPort, 1);  // red of entry 10 only
  // Without the restart the next byte would land as a green, and the whole palette would be
  // shifted.
  pc.Out8(platform::kDacWriteIndexPort, 0);
  // Values below 61 fit in six bits, so they must come back unchanged.
  for (int i = 0; i < 768; ++i) pc.Out8(platform::kDacDataPort, static_cast<uint8_t>(i % 61));
  for (int i = 0; i < 768; ++i) ASSERT_EQ(pc.vga().Dac()[i], i % 61) << i;
}

struct RateCase {
  uint16_t divisor;
  int per_second;
};

class TimerRate : public testing::TestWithParam<RateCase> {};

TEST_P(TimerRate, InterruptsASecond) {
  Machine pc;
  int count = 0;
  pc.SetVector(8, [&] {
    ++count;
    pc.Out8(platform::kPicCommandPort, platform::kEndOfInterrupt);
  });
  ProgramTimer(pc, GetParam().divisor);
  pc.WaitUntil(pc.Now() + 1000 * kMs);
  EXPECT_EQ(count, GetParam().per_second);
}

// 1193 gives 1000.15 Hz; 0 means 65536, the BIOS's 18.2065 Hz.
INSTANTIATE_TEST_SUITE_P(Divisors, TimerRate, testing::Values(RateCase{1193, 1000}, RateCase{0, 18}));

TEST(Timer, PulsesFallExactlyWhereTheirCountPutsThemOverALongRun) {
  // Pulse n at epoch + floor(n * divisor * 10^12 / kPitHz) ps, to the
  // picosecond, past the count whose product needs more than 64 bits and
  // past a whole period of the rests (kPitHz pulses).
  for (uint16_t divisor : {uint16_t{1193}, uint16_t{0}, uint16_t{1}, uint16_t{65535}}) {
    platform::Pit pit;
    const Time epoch = 123'456'789;
    pit.SetNow(&epoch);
    pit.Out8(platform::kPitControlPort, 0x36);
    pit.Out8(platform::kPitChannel0Port, static_cast<uint8_t>(divisor));
    pit.Out8(platform::kPitChannel0Port, static_cast<uint8_t>(divisor >> 8));
    for (int64_t n = 1; n <= 2 * platform::kPitHz; ++n) {
      // Uses the timer's own Divisor(), since a written 0 counts as 65536; multiplying by the raw
      // 0 would put every pulse at the epoch.
      ASSERT_EQ(pit.NextFire(), platform::TickTime(epoch, n * pit.Divisor(), platform::kPitHz))
          << "divisor " << divisor << ", pulse " << n;
      // The clock stays at the epoch; Fired alone moves NextFire on to the following pulse.
      pit.Fired();
    }
  }
}

TEST(Interrupts, NoSecondTimerInterruptBeforeTheEndOfInterrupt) {
  Machine pc;
  int count = 0;
  pc.SetVector(8, [&] { ++count; });  // never acknowledges
  ProgramTimer(pc, 1193);
  pc.WaitUntil(pc.Now() + 20 * kMs);
  EXPECT_EQ(count, 1);
  // The acknowledgement lets the request that waited meanwhile through, once.
  pc.Out8(platform::kPicCommandPort, platform::kEndOfInterrupt);
  // About 20 pulses fell due, but they left a single waiting request, and its handler ran before
  // Out8 returned.
  EXPECT_EQ(count, 2);
}

TEST(Interrupts, HeldBackWhileDisabledAndDeliveredOnceWhenEnabled) {
  Machine pc;
  std::vector<Time> at;
  pc.SetVector(8, [&] {
    at.push_back(pc.Now());
    pc.Out8(platform::kPicCommandPort, platform::kEndOfInterrupt);
  });
  ProgramTimer(pc, 1193);
  pc.Cli();
  pc.WaitUntil(pc.Now() + 10 * kMs);
  EXPECT_TRUE(at.empty());
  Time enabled_at = pc.Now();
  // The held request is delivered inside this call, before the clock moves.
  pc.Sti();
  ASSERT_EQ(at.size(), 1u);
  EXPECT_EQ(at[0], enabled_at);
  pc.WaitUntil(pc.Now() + 10 * kMs);
  // One late delivery plus ten pulses in the second 10 ms.
  EXPECT_EQ(at.size(), 11u);
}

TEST(Interrupts, BiosHandlerCountsTheTimeOfDay) {
  Machine pc;
  // No vector is set, so the Machine's own handler does the counting: 10 * 18.2065 gives 182 whole
  // ticks.
  pc.WaitUntil(10 * platform::kPicosPerSecond);
  EXPECT_EQ(pc.BiosTicks(), 182u);  // 18.2065 Hz
}

}  // namespace
