// `orb --start`: how long the run takes to reach where it begins to be seen.
// In the process, the show with its music in virtual time up to the first
// retrace of the plasma (2280), the card rendering all along, as --start
// runs it; and whole `orb` processes started at the show's last retrace (without music),
// which reach it after running all of the show unseen. The target: the
// plasma well under a second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "driver/demo.h"
#include "platform/errors.h"
#include "platform/machine.h"

namespace {

constexpr double kTargetSeconds = 1.0;

// Thrown when the start is reached: the run ends there.
struct Reached : platform::Shutdown {
  Reached() : platform::Shutdown("reached") {}
};

std::vector<double>& PlasmaTimes() {
  static std::vector<double> times;
  return times;
}
std::vector<double>& ProcessTimes() {
  static std::vector<double> times;
  return times;
}

// The show from power-on to the beginning of its first retrace of `part`;
// that retrace's number.
int64_t RunTo(const std::string& part) {
  platform::Machine pc({.folder = bench::BuildDir().string()});
  int64_t start = -1;
  platform::MachineHost host;
  host.retrace_begin = [&](const platform::Vga& vga) {
    if (start >= 0 && vga.Mode() == platform::kMode13h && pc.GraphicsFrame() >= start) throw Reached();
  };
  pc.SetHost(host);
  driver::Demo demo(pc, {.music = true, .part_begins = [&](const std::string& name, int64_t first) {
                           if (name == part) start = first;
                         }});
  try {
    demo.Run();
  } catch (const Reached&) {
    return start;
  }
  return -1;
}

void BM_StartAtThePlasma(benchmark::State& state) {
  int64_t retrace = 0;
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    retrace = RunTo("PlasmaPart");
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    if (retrace < 0) {
      state.SkipWithError("the show never reached the plasma");
      return;
    }
    PlasmaTimes().push_back(took.count());
  }
  state.counters["retrace"] = static_cast<double>(retrace);
}
BENCHMARK(BM_StartAtThePlasma)->Unit(benchmark::kMillisecond)->Iterations(bench::Runs(10));

void BM_OrbStartAtTheLastRetrace(benchmark::State& state) {
  bench::ScratchDir dir("bench-start");
  const std::vector<std::string> argv = {
      (bench::BuildDir() / "orb").string(), "--headless", "--no-music", "--start", "5771", "--digest",
      (dir.path() / "d.txt").string()};
  for (auto _ : state) {
    const bench::ProcessTime t = bench::RunProcess(argv);
    if (!t.ok) {
      state.SkipWithError("orb --headless --no-music --start 5771 failed (is orb built?)");
      return;
    }
    state.SetIterationTime(t.wall);
    ProcessTimes().push_back(t.wall);
  }
}
BENCHMARK(BM_OrbStartAtTheLastRetrace)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::Runs(5));

void PrintSummary() {
  if (!PlasmaTimes().empty()) {
    const double plasma = bench::Median(PlasmaTimes());
    std::printf(
        "\n--start PlasmaPart: retrace 2280 (%.1f s of show) reached in %.1f ms, median of %zu (target < %.0f s): %s\n",
        2280 * bench::kRetraceSeconds, plasma * 1000, PlasmaTimes().size(), kTargetSeconds,
        bench::Verdict(plasma < kTargetSeconds));
  }
  if (!ProcessTimes().empty())
    std::printf(
        "orb --headless --no-music --start 5771 (all of the show unseen, its last frame seen): %.1f ms, median of "
        "%zu\n",
        bench::Median(ProcessTimes()) * 1000, ProcessTimes().size());
}

}  // namespace

int main(int argc, char** argv) { return bench::RunThenSummarize(argc, argv, PrintSummary); }
