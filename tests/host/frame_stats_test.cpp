#include "host/video/frame_stats.h"

#include <gtest/gtest.h>

#include "platform/vga.h"

namespace host {
namespace {

using platform::Time;

const Time kPeriod = platform::Vga::RetraceBegin(1) - platform::Vga::RetraceBegin(0);
Time Due(int64_t k) { return k * kPeriod; }

// A run whose first frame brings the window up on time, then one frame a
// period, each `late` after its due time (a negative lateness: dropped).
FrameSummary RunOfFrames(const std::vector<Time>& late) {
  FrameStats stats(kPeriod);
  stats.Shown(Due(0), Due(0), 0);
  for (size_t i = 0; i < late.size(); ++i) {
    int64_t k = static_cast<int64_t>(i) + 1;
    if (late[i] < 0) {
      stats.Dropped(Due(k), 0);
    } else {
      stats.Shown(Due(k), Due(k) + late[i], 0);
    }
  }
  return stats.Summarize();
}

TEST(FrameStats, AFrameIsMissedWhenNotOnScreenWithinItsPeriod) {
  struct Case {
    Time late;
    int64_t missed;
  };
  for (const Case& c :
       {Case{0, 0}, Case{kPeriod / 2, 0}, Case{kPeriod, 0}, Case{kPeriod + 1, 1}, Case{3 * kPeriod, 1}, Case{-1, 1}}) {
    FrameSummary s = RunOfFrames({kPeriod / 4, c.late, 0});
    EXPECT_EQ(s.frames, 4);
    EXPECT_EQ(s.missed, c.missed) << c.late;
    EXPECT_EQ(s.worst_late, std::max(kPeriod / 4, c.late)) << c.late;
  }
}

TEST(FrameStats, TheWindowComingUpIsNoHitch) {
  FrameStats stats(kPeriod);
  // The window takes two and a half periods to show frame 0; frames 1 and 2
  // were due before anything was on screen.
  stats.Shown(Due(0), Due(0) + 5 * kPeriod / 2, 0);
  stats.Dropped(Due(1), 0);
  stats.Shown(Due(2), Due(3), 0);
  stats.Shown(Due(3), Due(3) + 10, 0);
  FrameSummary s = stats.Summarize();
  EXPECT_EQ(s.missed, 0);
  EXPECT_EQ(s.appear_late, 5 * kPeriod / 2);
  EXPECT_EQ(s.worst_late, 10);
  // From then on a dropped frame is a miss.
  stats.Dropped(Due(4), 0);
  EXPECT_EQ(stats.Summarize().missed, 1);
}

TEST(FrameStats, APauseStartsANewRun) {
  FrameStats stats(kPeriod);
  stats.Shown(Due(0), Due(0), 1'000'000);
  stats.Shown(Due(1), Due(1), 3'000'000);
  stats.Pause();
  // The window comes up again, late, after a long pause whose CPU time is
  // no frame's work.
  stats.Shown(Due(100), Due(102), 50'000'000);
  stats.Shown(Due(101), Due(102) + 1, 51'000'000);
  FrameSummary s = stats.Summarize();
  EXPECT_EQ(s.frames, 4);
  EXPECT_EQ(s.missed, 0);
  EXPECT_EQ(s.appear_late, 2 * kPeriod);
  EXPECT_EQ(s.cpu_samples, 2u);
  EXPECT_EQ(s.cpu_max_ns, 2'000'000);
}

TEST(FrameStats, TheFrameOnTheWayWhenRealTimeResumesIsNotJudged) {
  for (bool dropped : {false, true}) {
    FrameStats stats(kPeriod);
    stats.Shown(Due(0), Due(0), 0);
    stats.Resumed();
    if (dropped) {
      stats.Dropped(Due(1), 0);
    } else {
      stats.Shown(Due(1), Due(1) + 2 * kPeriod, 0);
    }
    stats.Dropped(Due(2), 0);  // the next one is judged again
    EXPECT_EQ(stats.Summarize().missed, 1) << dropped;
  }
}

TEST(FrameStats, CpuPerFrameByNearestRank) {
  FrameStats stats(kPeriod);
  // 200 intervals: 1 .. 200 us, fed out of order.
  int64_t cpu = 0;
  stats.Shown(Due(0), Due(0), cpu);
  for (int i = 0; i < 200; ++i) {
    int64_t us = (i * 73) % 200 + 1;
    cpu += us * 1000;
    stats.Shown(Due(i + 1), Due(i + 1), cpu);
  }
  FrameSummary s = stats.Summarize();
  EXPECT_EQ(s.cpu_samples, 200u);
  EXPECT_EQ(s.cpu_median_ns, 100'000);
  EXPECT_EQ(s.cpu_p99_ns, 198'000);
  EXPECT_EQ(s.cpu_max_ns, 200'000);

  FrameStats one(kPeriod);
  one.Shown(Due(0), Due(0), 5);
  one.Shown(Due(1), Due(1), 12);
  FrameSummary t = one.Summarize();
  EXPECT_EQ(t.cpu_median_ns, 7);
  EXPECT_EQ(t.cpu_p99_ns, 7);
}

TEST(FrameStats, TheLinesSayWhatWasMeasured) {
  FrameSummary s = RunOfFrames({0, -1, 0});
  std::string real = FormatFrameStats(s, true, "the window surface");
  EXPECT_NE(real.find("orb: stats: 4 frames, 1 missed"), std::string::npos) << real;
  EXPECT_NE(real.find("14.27 ms"), std::string::npos) << real;
  EXPECT_NE(real.find("drawn by the window surface"), std::string::npos) << real;
  EXPECT_NE(real.find("CPU per frame: median 0.00 ms"), std::string::npos) << real;
  EXPECT_NE(real.find("orb: stats: paused 0 times, 0.00 s in all"), std::string::npos) << real;
  FrameStats stopped(kPeriod);
  stopped.SetPauses({.count = 1, .total = 10'020'000'000'000});
  std::string paused = FormatFrameStats(stopped.Summarize(), true);
  EXPECT_NE(
      paused.find("orb: stats: paused 1 time, 10.02 s in all (the Pause key, or the process stopped or starved)\n"),
      std::string::npos)
      << paused;
  std::string virt = FormatFrameStats(s, false);
  EXPECT_EQ(virt.find("paused"), std::string::npos) << virt;
  EXPECT_NE(virt.find("virtual time"), std::string::npos) << virt;
  EXPECT_EQ(virt.find("1 missed"), std::string::npos) << virt;
  EXPECT_NE(FormatFrameStats(FrameStats(kPeriod).Summarize(), false).find("CPU per frame: no frames"),
            std::string::npos);
}

// The wake-ups per frame are those between consecutive frames of a run:
// what the threads did before the first frame, or in a gap between two runs
// (the text mode), is no frame's.
TEST(FrameStats, WakeUpsPerFrameCountOnlyTheIntervalsBetweenFrames) {
  FrameStats stats(kPeriod);
  auto frame = [&stats](int64_t k, WakeCounts w) {
    stats.Shown(Due(k), Due(k), 0);
    stats.Wakes(w);
  };
  frame(0, {100, 50, 1000});  // the question and the window's opening before it
  frame(1, {102, 51, 1004});
  frame(2, {104, 53, 1010});
  stats.Pause();
  frame(50, {500, 90, 2000});
  frame(51, {502, 91, 2003});
  stats.SetPresented({.frames = 4, .uploads = 1, .pixels = 250, .window_pixels = 1000, .redraws = 2});
  FrameSummary s = stats.Summarize();
  EXPECT_EQ(s.wake_samples, 3u);
  EXPECT_EQ(s.wakes.machine_sleeps, 6);
  EXPECT_EQ(s.wakes.audio_callbacks, 4);
  EXPECT_EQ(s.wakes.context_switches, 13);
  std::string real = FormatFrameStats(s, true, "the window surface");
  EXPECT_NE(real.find("orb: stats: window: 4 frames shown, 1 of them converted, scaled and sent (25.0 % of the "
                      "picture each, on average), the others equal to the frame before; 2 shown again"),
            std::string::npos)
      << real;
  EXPECT_NE(real.find("orb: stats: wake-ups per frame: 2.00 sleeps of the machine's thread (which also draws), 1.33 "
                      "audio callbacks; 4.33 context switches in all threads\n"),
            std::string::npos)
      << real;
  // Headless, neither line: no window, and nothing waits for the host.
  std::string virt = FormatFrameStats(s, false);
  EXPECT_EQ(virt.find("window:"), std::string::npos) << virt;
  EXPECT_EQ(virt.find("wake-ups"), std::string::npos) << virt;
}

}  // namespace
}  // namespace host
