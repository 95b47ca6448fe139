// The whole show with music in a window, as a user runs it, on a virtual X
// display (Xvfb, no graphics card: the window surface scaled on the CPU),
// with SDL's audio going to its dummy device (SDL_AUDIODRIVER=dummy, as the
// window checks run; $ORB_BENCH_AUDIO names another driver): `orb --music
// --window --scale N --stats` at --scale 3 and 5, and at --scale 3 with
// --xray (the x-ray panel beside the show, the window 16:9) right after the
// run without it. Each run takes the show's 83 s of real time, so each is
// run once ($ORB_BENCH_RUNS for more).
//
// The figures: the processor time of the whole process (all its threads,
// from its rusage) against its wall time, as a share of one core; the frames
// missed and the wake-ups per frame, from its --stats. Targets: at most
// 2.5 % of a core at --scale 3 and 3.5 % at --scale 5, no frame missed, and
// per frame at most 2 sleeps of the machine's thread (the retrace bit's rise
// and fall), 1.5 audio callbacks (one per 10 ms device buffer is 1.43) and 5
// context switches in all; with the x-ray, at most 1.5 times the processor
// time of the run without it.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_display.h"
#include "bench/bench_support.h"

namespace {

using bench::Spawn;
using bench::VirtualDisplay;

constexpr double kTargetCpuShare[] = {0, 0, 0, 2.5, 0, 3.5};  // by --scale, % of one core
constexpr double kTargetMachineSleeps = 2.0;
constexpr double kTargetAudioCallbacks = 1.5;
constexpr double kTargetContextSwitches = 5.0;
constexpr double kTargetXrayCpuRatio = 1.5;

// What a run's --stats said, and its rusage.
struct WindowRun {
  bool ok = false;
  std::string error;
  double wall = 0, cpu = 0;
  long long frames = -1, missed = -1, shown = -1, uploads = -1;
  double machine_sleeps = -1, audio_callbacks = -1, context_switches = -1;
};

// By --scale, and whether with --xray.
std::map<std::pair<int, bool>, std::vector<WindowRun>>& Results() {
  static std::map<std::pair<int, bool>, std::vector<WindowRun>> results;
  return results;
}

VirtualDisplay& Display() {
  static VirtualDisplay display;
  return display;
}

// The figures of the --stats lines in `text`.
void ReadStats(const std::string& text, WindowRun* r) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    long long a = 0, b = 0;
    double x = 0, y = 0, z = 0;
    if (std::sscanf(line.c_str(), "orb: stats: %lld frames, %lld missed", &a, &b) == 2) {
      r->frames = a;
      r->missed = b;
    } else if (std::sscanf(line.c_str(), "orb: stats: window: %lld frames shown, %lld of them", &a, &b) == 2) {
      r->shown = a;
      r->uploads = b;
    } else if (std::sscanf(line.c_str(),
                           "orb: stats: wake-ups per frame: %lf sleeps of the machine's thread (which also draws), "
                           "%lf audio callbacks; %lf context switches",
                           &x, &y, &z) == 3) {
      r->machine_sleeps = x;
      r->audio_callbacks = y;
      r->context_switches = z;
    }
  }
}

WindowRun RunShow(int scale, bool xray, const bench::fs::path& folder) {
  WindowRun r;
  const std::string orb = (bench::BuildDir() / "orb").string();
  const bench::fs::path err = folder / "stderr.txt";
  const char* audio = std::getenv("ORB_BENCH_AUDIO");
  const auto start = std::chrono::steady_clock::now();
  // The module is found beside the program; the run writes nothing.
  const std::string cwd = bench::fs::current_path().string();
  bench::fs::current_path(folder);
  std::vector<std::string> argv = {orb, "--music", "--window", "--scale", std::to_string(scale), "--stats"};
  if (xray) argv.emplace_back("--xray");
  pid_t pid =
      Spawn(argv, {"DISPLAY=" + Display().Display(), std::string("SDL_AUDIODRIVER=") + (audio ? audio : "dummy")},
            err.string());
  bench::fs::current_path(cwd);
  if (!pid) {
    r.error = "cannot start " + orb;
    return r;
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    r.error = "lost the run";
    return r;
  }
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + 1e-6 * static_cast<double>(tv.tv_usec);
  };
  r.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  std::ifstream in(err);
  std::stringstream text;
  text << in.rdbuf();
  ReadStats(text.str(), &r);
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && r.frames > 0;
  if (!r.ok) r.error = "orb failed or printed no stats: " + text.str().substr(0, 300);
  return r;
}

void BM_WindowShow(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  const bool xray = state.range(1) != 0;
  std::vector<WindowRun>& runs = Results()[{scale, xray}];
  if (!Display().Error().empty()) {
    state.SkipWithError(Display().Error().c_str());
    return;
  }
  bench::ScratchDir dir("bench-window");
  for (auto _ : state) {
    WindowRun r = RunShow(scale, xray, dir.path());
    runs.push_back(r);
    if (!r.ok) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    state.SetIterationTime(r.wall);
  }
  state.counters["cpu_share_%"] = 100 * runs.back().cpu / runs.back().wall;
}
// --scale 3 without and with the x-ray, one after the other; --scale 5.
BENCHMARK(BM_WindowShow)
    ->ArgNames({"scale", "xray"})
    ->Args({3, 0})
    ->Args({3, 1})
    ->Args({5, 0})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(bench::Runs(1));

double MedianOf(const std::vector<WindowRun>& runs, double WindowRun::*field) {
  std::vector<double> v;
  for (const WindowRun& r : runs) v.push_back(r.*field);
  return bench::Median(v);
}

void PrintSummary() {
  std::printf("\nthe whole show with music in a window on Xvfb (no GPU), SDL audio to %s; median of the runs:\n",
              std::getenv("ORB_BENCH_AUDIO") ? std::getenv("ORB_BENCH_AUDIO") : "dummy");
  for (int scale : {3, 5}) {
    const std::vector<WindowRun>& all = Results()[{scale, false}];
    std::vector<WindowRun> runs;
    for (const WindowRun& r : all)
      if (r.ok) runs.push_back(r);
    if (runs.empty()) {
      const std::string why = !all.empty()                ? all.back().error
                              : Display().Error().empty() ? "not run"
                                                          : Display().Error();
      std::printf("--scale %d: not measured (%s)\n", scale, why.c_str());
      continue;
    }
    const double cpu = MedianOf(runs, &WindowRun::cpu), wall = MedianOf(runs, &WindowRun::wall);
    const double share = 100 * cpu / wall;
    long long missed = 0;
    for (const WindowRun& r : runs) missed = std::max(missed, r.missed);
    const double sleeps = MedianOf(runs, &WindowRun::machine_sleeps);
    const double callbacks = MedianOf(runs, &WindowRun::audio_callbacks);
    const double switches = MedianOf(runs, &WindowRun::context_switches);
    std::printf("--scale %d: %.2f s of processor time in %.2f s = %.2f %% of one core (target <= %.1f %%): %s\n", scale,
                cpu, wall, share, kTargetCpuShare[scale], bench::Verdict(share <= kTargetCpuShare[scale]));
    std::printf("--scale %d: %lld frames, %lld missed, the most of any run (target 0): %s; %lld shown, %lld sent\n",
                scale, runs.back().frames, missed, bench::Verdict(missed == 0), runs.back().shown, runs.back().uploads);
    std::printf(
        "--scale %d: per frame %.2f sleeps of the machine's thread (target <= %.1f): %s, %.2f audio callbacks "
        "(target <= %.1f): %s, %.2f context switches in all threads (target <= %.1f): %s\n",
        scale, sleeps, kTargetMachineSleeps, bench::Verdict(sleeps >= 0 && sleeps <= kTargetMachineSleeps), callbacks,
        kTargetAudioCallbacks, bench::Verdict(callbacks >= 0 && callbacks <= kTargetAudioCallbacks), switches,
        kTargetContextSwitches, bench::Verdict(switches >= 0 && switches <= kTargetContextSwitches));
  }
}

// The x-ray's cost: the processor time with it against without it, at --scale 3.
void PrintXraySummary() {
  std::vector<WindowRun> plain, xray;
  for (const WindowRun& r : Results()[{3, false}])
    if (r.ok) plain.push_back(r);
  for (const WindowRun& r : Results()[{3, true}])
    if (r.ok) xray.push_back(r);
  if (plain.empty() || xray.empty()) {
    std::printf("--scale 3 --xray: not measured\n");
    return;
  }
  const double cpu = MedianOf(xray, &WindowRun::cpu), wall = MedianOf(xray, &WindowRun::wall);
  const double ratio = cpu / MedianOf(plain, &WindowRun::cpu);
  long long missed = 0;
  for (const WindowRun& r : xray) missed = std::max(missed, r.missed);
  std::printf(
      "--scale 3 --xray: %.2f s of processor time in %.2f s = %.2f %% of one core, %.3fx the run without the x-ray "
      "(target <= %.1fx): %s; %lld frames, %lld missed\n",
      cpu, wall, 100 * cpu / wall, ratio, kTargetXrayCpuRatio, bench::Verdict(ratio <= kTargetXrayCpuRatio),
      xray.back().frames, missed);
}

}  // namespace

int main(int argc, char** argv) {
  return bench::RunThenSummarize(argc, argv, [] {
    PrintSummary();
    PrintXraySummary();
  });
}
