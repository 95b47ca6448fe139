/*
 * Turns per-frame times and running CPU and wake-up totals into the figures of a run, and those
 * figures into text. Shown and Dropped both go through Count first, so a frame is counted and its
 * CPU interval taken even when its lateness is not judged. Wakes takes differences in the same way
 * from a last reading of its own. Summarize gathers the totals and ranks the CPU samples, and
 * FormatFrameStats works from that summary alone. Nothing here locks, so calls on one FrameStats
 * must not overlap between threads.
 */
#include "host/video/frame_stats.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace host {

namespace {

// The value at nearest rank `percent` of sorted samples: the smallest one
// that at least `percent` % of the samples do not exceed.
int64_t NearestRank(const std::vector<int64_t>& sorted, int percent) {
  // Rounds size * percent / 100 up to a rank counted from 1: of 10 samples, 50 gives 599 / 100 =
  // 5, index 4, and 99 gives 1089 / 100 = 10, the last one. The list must not be empty, as there
  // would be no element to return.
  size_t rank = (sorted.size() * static_cast<size_t>(percent) + 99) / 100;
  return sorted[std::max<size_t>(rank, 1) - 1];
}

double NanosToMs(int64_t ns) { return static_cast<double>(ns) / 1e6; }
// platform::Time counts picoseconds, 1e9 to the millisecond.
double PicosToMs(platform::Time t) { return static_cast<double>(t) / 1e9; }

}  // namespace

void FrameStats::Count(int64_t cpu_ns) {
  ++frames_;
  // The argument is a running total, so a sample is the difference from the frame before. The
  // first frame, and the first after Pause, only sets the base: 5 frames without a pause give 4
  // samples.
  if (have_last_cpu_) cpu_ns_.push_back(cpu_ns - last_cpu_ns_);
  have_last_cpu_ = true;
  last_cpu_ns_ = cpu_ns;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): two display times in the order they happen, then CPU time
void FrameStats::Shown(platform::Time due, platform::Time shown, int64_t cpu_ns) {
  Count(cpu_ns);
  platform::Time late = shown - due;
  if (!running_) {
    running_ = true;
    window_up_ = shown;
    appear_late_ = std::max(appear_late_, late);
    return;
  }
  // The order of the tests matters: a frame due before the window was up returns without touching
  // resumed_, so the flag lasts until a frame that would be judged, excuses that one and is
  // cleared.
  if (due < window_up_ || std::exchange(resumed_, false)) return;
  worst_late_ = std::max(worst_late_, late);
  // A frame exactly one period late still counts as in time.
  if (late > period_) ++missed_;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a display time, then the CPU time, as in Shown
void FrameStats::Dropped(platform::Time due, int64_t cpu_ns) {
  Count(cpu_ns);
  // A drop can use up resumed_ as well, by the same order of tests as in Shown. It has no time on
  // screen, so worst_late_ stays as it was.
  if (running_ && due >= window_up_ && !std::exchange(resumed_, false)) ++missed_;
}

void FrameStats::Wakes(const WakeCounts& now) {
  // Totals of 100, 103 and 107 add 3 and 4 over two samples. What happens between Pause and the
  // next reading is charged to no frame.
  if (have_last_wakes_) {
    ++wake_samples_;
    wakes_.machine_sleeps += now.machine_sleeps - last_wakes_.machine_sleeps;
    wakes_.audio_callbacks += now.audio_callbacks - last_wakes_.audio_callbacks;
    wakes_.context_switches += now.context_switches - last_wakes_.context_switches;
  }
  have_last_wakes_ = true;
  last_wakes_ = now;
}

FrameSummary FrameStats::Summarize() const {
  FrameSummary s;
  s.period = period_;
  s.frames = frames_;
  s.missed = missed_;
  s.worst_late = worst_late_;
  s.appear_late = appear_late_;
  s.pauses = pauses_.count;
  s.paused = pauses_.total;
  s.presented = presented_;
  s.wake_samples = wake_samples_;
  s.wakes = wakes_;
  s.cpu_samples = cpu_ns_.size();
  // Without samples the CPU figures stay 0, and NearestRank is never given an empty list.
  if (cpu_ns_.empty()) return s;
  // A copy is sorted because this method is const.
  std::vector<int64_t> sorted = cpu_ns_;
  std::sort(sorted.begin(), sorted.end());
  s.cpu_median_ns = NearestRank(sorted, 50);
  s.cpu_p99_ns = NearestRank(sorted, 99);
  s.cpu_max_ns = sorted.back();
  return s;
}

int64_t ProcessCpuNanos() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  // Widened before the multiplication, which would overflow a 32-bit time_t after two seconds.
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int64_t ProcessContextSwitches() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<int64_t>(usage.ru_nvcsw) + usage.ru_nivcsw;
}

namespace {

// What the window did with the frames and how often the threads woke for
// them, in a window's run.
std::string WindowLines(const FrameSummary& s) {
  char line[320];
  std::string out;
  const PresentCounts& p = s.presented;
  if (p.frames > 0) {
    // Weighted by pixels, not an average of percentages: 16000 pixels made out of 64000 give 25 %.
    // Without uploads the divisor would be 0.
    double share =
        p.window_pixels > 0 ? 100.0 * static_cast<double>(p.pixels) / static_cast<double>(p.window_pixels) : 0.0;
    std::snprintf(line, sizeof line,
                  "orb: stats: window: %lld frames shown, %lld of them converted, scaled and sent (%.1f %% of the "
                  "picture each, on average), the others equal to the frame before; %lld shown again for the "
                  "display\n",
                  static_cast<long long>(p.frames), static_cast<long long>(p.uploads), share,
                  static_cast<long long>(p.redraws));
    out += line;
  }
  if (s.wake_samples > 0) {
    auto per_frame = [&s](int64_t n) { return static_cast<double>(n) / static_cast<double>(s.wake_samples); };
    std::snprintf(line, sizeof line,
                  "orb: stats: wake-ups per frame: %.2f sleeps of the machine's thread (which also draws), %.2f "
                  "audio callbacks; %.2f context switches in all threads\n",
                  per_frame(s.wakes.machine_sleeps), per_frame(s.wakes.audio_callbacks),
                  per_frame(s.wakes.context_switches));
    out += line;
  }
  return out;
}

}  // namespace

std::string FormatFrameStats(const FrameSummary& s, bool real_time, const std::string& drawing) {
  char line[256];
  std::string out;
  if (real_time) {
    std::snprintf(line, sizeof line,
                  "orb: stats: %lld frames, %lld missed (shown more than %.2f ms after due, or not at all); "
                  "latest %.2f ms after due\n",
                  static_cast<long long>(s.frames), static_cast<long long>(s.missed), PicosToMs(s.period),
                  PicosToMs(s.worst_late));
    out += line;
    std::snprintf(line, sizeof line, "orb: stats: first frame (the window appearing) %.2f ms after due; drawn by %s\n",
                  PicosToMs(s.appear_late), drawing.empty() ? "nothing" : drawing.c_str());
    out += line;
    std::snprintf(line, sizeof line,
                  "orb: stats: paused %lld time%s, %.2f s in all (the Pause key, or the process stopped or starved)\n",
                  static_cast<long long>(s.pauses), s.pauses == 1 ? "" : "s", PicosToMs(s.paused) / 1000);
  } else {
    // Both branches leave their last line in the buffer for the append below.
    std::snprintf(line, sizeof line,
                  "orb: stats: %lld frames, rendered in virtual time, where no frame can be late: 0 missed\n",
                  static_cast<long long>(s.frames));
  }
  out += line;
  if (s.cpu_samples == 0) {
    out += "orb: stats: CPU per frame: no frames\n";
  } else {
    std::snprintf(line, sizeof line,
                  "orb: stats: CPU per frame: median %.2f ms, 99th percentile %.2f ms, max %.2f ms\n",
                  NanosToMs(s.cpu_median_ns), NanosToMs(s.cpu_p99_ns), NanosToMs(s.cpu_max_ns));
    out += line;
  }
  if (real_time) out += WindowLines(s);
  return out;
}

}  // namespace host
