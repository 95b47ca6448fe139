// The whole show as whole `orb` processes, against the time the show lasts:
// headless with no output (`orb --headless --no-music`), writing every frame
// as a PNG (`--frames DIR`), and recording a video (`--record FILE.mp4`).
// The show's length comes from its own timeline: the retraces of the
// graphics mode at 70.086 Hz. The target: the headless show at least 50
// times faster than real time.
//
// Timed runs: $ORB_BENCH_RUNS of each, else 10 headless, 3 with frames and 2
// recordings.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

using bench::fs::path;

constexpr double kTargetTimesRealTime = 50;

struct ModeResult {
  std::vector<double> wall, cpu;
  uintmax_t output_bytes = 0;  // what the run wrote
  std::string error;
};

std::map<std::string, ModeResult>& Results() {
  static std::map<std::string, ModeResult> results;
  return results;
}

std::string Orb() { return (bench::BuildDir() / "orb").string(); }

// The retraces of the graphics mode, from the timeline's last line
// ("graphics 0 N"); 0 when the show could not be run.
int64_t ShowRetraces() {
  bench::ScratchDir dir("bench-show-timeline");
  const path timeline = dir.path() / "timeline.txt";
  if (!bench::RunProcess({Orb(), "--headless", "--no-music", "--timeline", timeline.string()}).ok) return 0;
  std::ifstream in(timeline);
  std::string line;
  int64_t retraces = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name;
    int64_t start = 0, end = 0;
    if (words >> name >> start >> end && name == "graphics") retraces = end;
  }
  return retraces;
}

uintmax_t BytesUnder(const path& p) {
  std::error_code ec;
  if (bench::fs::is_regular_file(p, ec)) return bench::fs::file_size(p, ec);
  uintmax_t total = 0;
  for (const auto& e : bench::fs::recursive_directory_iterator(p, ec))
    if (e.is_regular_file(ec)) total += e.file_size(ec);
  return total;
}

// One whole-process measurement: `extra` options after the headless ones;
// `output` is what the run writes into its scratch folder ("" for nothing),
// removed after every run, outside the timing.
void TimeShow(benchmark::State& state, const std::string& mode, const std::vector<std::string>& extra,
              const std::string& output) {
  ModeResult& r = Results()[mode] = ModeResult{};
  if (mode == "record" && !bench::Runnable("ffmpeg")) {
    r.error = "ffmpeg is not installed (scripts/install-deps.sh installs it)";
    state.SkipWithError(r.error.c_str());
    return;
  }
  bench::ScratchDir dir("bench-show");
  std::vector<std::string> argv = {Orb(), "--headless", "--no-music"};
  for (const std::string& e : extra) argv.push_back(e == "OUTPUT" ? (dir.path() / output).string() : e);
  for (auto _ : state) {
    const bench::ProcessTime t = bench::RunProcess(argv);
    if (!t.ok) {
      r.error = "orb failed: orb --headless --no-music " + (extra.empty() ? "" : extra[0]);
      state.SkipWithError(r.error.c_str());
      return;
    }
    state.SetIterationTime(t.wall);
    r.wall.push_back(t.wall);
    r.cpu.push_back(t.cpu);
    if (!output.empty()) {
      r.output_bytes = BytesUnder(dir.path() / output);
      std::error_code ec;
      bench::fs::remove_all(dir.path() / output, ec);
    }
  }
  state.counters["cpu_s"] = bench::Median(r.cpu);
}

void BM_ShowHeadless(benchmark::State& state) { TimeShow(state, "headless", {}, ""); }
void BM_ShowFrames(benchmark::State& state) { TimeShow(state, "frames", {"--frames", "OUTPUT"}, "frames"); }
void BM_ShowRecord(benchmark::State& state) { TimeShow(state, "record", {"--record", "OUTPUT"}, "show.mp4"); }

BENCHMARK(BM_ShowHeadless)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::Runs(10));
BENCHMARK(BM_ShowFrames)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::Runs(3));
BENCHMARK(BM_ShowRecord)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::Runs(2));

void PrintSummary(int64_t retraces) {
  const double show = static_cast<double>(retraces) * bench::kRetraceSeconds;
  std::printf("\nthe show: %lld retraces at %.3f Hz = %.2f s; whole orb processes, median of the runs:\n",
              static_cast<long long>(retraces), 1.0 / bench::kRetraceSeconds, show);
  const struct {
    const char* mode;
    const char* what;
  } rows[] = {{"headless", "headless show"},
              {"frames", "headless show --frames DIR"},
              {"record", "headless show --record FILE.mp4"}};
  for (const auto& row : rows) {
    auto it = Results().find(row.mode);
    if (it == Results().end()) continue;
    const ModeResult& r = it->second;
    if (!r.error.empty() || r.wall.empty()) {
      std::printf("%s: not measured (%s)\n", row.what, r.error.empty() ? "not run" : r.error.c_str());
      continue;
    }
    const double wall = bench::Median(r.wall);
    const double times = show / wall;
    std::printf("%s: %.2f s (%.2f s of processor time) for %.2f s of show = %.1fx real time", row.what, wall,
                bench::Median(r.cpu), show, times);
    if (r.output_bytes) std::printf(", %.1f MB written", static_cast<double>(r.output_bytes) / 1e6);
    if (std::string(row.mode) == "headless")
      std::printf(" (target >= %.0fx): %s\n", kTargetTimesRealTime, bench::Verdict(times >= kTargetTimesRealTime));
    else
      std::printf(" (no target)\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const int64_t retraces = ShowRetraces();
  if (retraces <= 0) {
    std::printf("cannot run %s --headless --no-music --timeline: build it first (make build)\n", Orb().c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary(retraces);
  return 0;
}
