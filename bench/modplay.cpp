// Rendering speed of the module player against its peers: `modplay --wav`,
// `openmpt123 --render` with its default 8-tap interpolation and with
// `--filter 2` (linear interpolation), and `xmp -o` with its default
// (spline) interpolation and with `-i linear`, as whole processes on the
// same modules at the same rate (48000 Hz, 16-bit stereo WAV; openmpt123
// renders the first subsong, the song modplay plays). All run in turn in
// every round, so that a machine whose speed drifts slows all of them
// alike; the summary gives the median wall time and the median processor
// time (user and system, of the child) of each per module, their ratios,
// and the ratios over all modules. The targets: `modplay --wav` no slower
// than any of the four, in wall time and in processor time, over the whole
// corpus. The worst module against each xmp is shown beside them. Then the
// fixed cost of a run: `modplay M --wav /dev/null --seconds 0.001` from its
// start to its end (the first samples written), under 5 ms for the median
// module; the worst is shown beside it (a module's samples go to the card
// a byte at a time through its ports, so large ones take longer).
//
// The modules: $ORB_BENCH_MODULE (one file, or several separated by ':'),
// else every module of the corpus that scripts/fetch-corpus.sh fills
// ($ORB_CORPUS_DIR, else build/corpus). Rounds: $ORB_BENCH_RUNS (default 5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/audio/audio_converter.h"
#include "modplay/player.h"
#include "modplay/song_clock.h"

namespace {

using bench::fs::path;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kWavHeaderBytes = 44;
constexpr uint32_t kWavFrameBytes = 4;

std::vector<path> BenchModules() {
  std::vector<path> modules;
  if (const char* m = std::getenv("ORB_BENCH_MODULE")) {
    std::string list = m;
    for (size_t start = 0; start <= list.size();) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) modules.emplace_back(list.substr(start, end - start));
      start = end + 1;
    }
    return modules;
  }
  std::error_code ec;
  for (const auto& entry : bench::fs::directory_iterator(bench::CorpusDir(), ec))
    if (entry.path().extension() == ".mod") modules.push_back(entry.path());
  std::sort(modules.begin(), modules.end());
  return modules;
}

// Seconds of sound in a 48 kHz 16-bit stereo WAV file.
double WavSeconds(const path& wav) {
  std::error_code ec;
  const auto bytes = bench::fs::file_size(wav, ec);
  if (ec || bytes < kWavHeaderBytes) return 0;
  return static_cast<double>(bytes - kWavHeaderBytes) / kWavFrameBytes / kRate;
}

// The renderers, in the order they run in a round.
enum Tool { kModplay, kOpenmpt, kOpenmptLinear, kXmp, kXmpLinear, kTools };
const char* const kToolNames[kTools] = {"modplay --wav", "openmpt123 --render", "openmpt123 --render --filter 2",
                                        "xmp -o", "xmp -i linear -o"};

struct ModuleResult {
  std::string name;
  std::vector<double> wall[kTools];
  std::vector<double> cpu[kTools];  // user + system time of the process
  double seconds[kTools] = {};      // the length of each one's WAV
  std::string error;
};

std::vector<ModuleResult>& Results() {
  static std::vector<ModuleResult> results;
  return results;
}

// The module's record, fresh for each run of its benchmark.
ModuleResult& FreshResult(const std::string& name) {
  for (ModuleResult& r : Results())
    if (r.name == name) return r = ModuleResult{.name = name};
  return Results().emplace_back(ModuleResult{.name = name});
}

// Each renderer writes into a scratch folder holding a copy of the module
// (openmpt123 writes its WAV next to its input).
std::vector<std::string> Command(Tool tool, const path& module, const path& dir) {
  const std::string rate = std::to_string(kRate);
  if (tool == kModplay)
    return {(bench::BuildDir() / "modplay").string(),
            module.string(),
            "--wav",
            (dir / "modplay.wav").string(),
            "--force",
            "--rate",
            rate};
  if (tool == kXmp || tool == kXmpLinear) {
    std::vector<std::string> args = {"xmp", "--nocmd", "-q", "-f", rate, "-o", (dir / "xmp.wav").string()};
    if (tool == kXmpLinear) args.insert(args.end(), {"-i", "linear"});
    args.push_back(module.string());
    return args;
  }
  std::vector<std::string> args = {"openmpt123", "--render", "--subsong", "0", "--samplerate", rate};
  if (tool == kOpenmptLinear) args.insert(args.end(), {"--filter", "2"});
  args.insert(args.end(), {"--output-type", "wav", "--no-float", "--force", "-q", module.string()});
  return args;
}

void BM_RenderModule(benchmark::State& state, const path& file) {
  ModuleResult& r = FreshResult(file.filename().string());
  for (const char* peer : {"openmpt123", "xmp"}) {
    if (!bench::Runnable(peer)) {
      r.error = std::string(peer) + " is not installed (scripts/install-deps.sh installs it)";
      state.SkipWithError(r.error.c_str());
      return;
    }
  }
  bench::ScratchDir dir("bench-modplay");
  const path module = dir.path() / "song.mod";
  std::error_code ec;
  bench::fs::copy_file(file, module, ec);
  if (ec) {
    r.error = "cannot copy " + file.string() + ": " + ec.message();
    state.SkipWithError(r.error.c_str());
    return;
  }
  for (auto _ : state) {
    for (int t = 0; t < kTools; ++t) {
      const bench::ProcessTime p = bench::RunProcess(Command(static_cast<Tool>(t), module, dir.path()));
      if (!p.ok) {
        r.error = std::string(kToolNames[t]) + " failed on " + r.name;
        state.SkipWithError(r.error.c_str());
        return;
      }
      r.wall[t].push_back(p.wall);
      r.cpu[t].push_back(p.cpu);
    }
    state.SetIterationTime(r.wall[kModplay].back());
    r.seconds[kModplay] = WavSeconds(dir.path() / "modplay.wav");
    r.seconds[kOpenmpt] = r.seconds[kOpenmptLinear] = WavSeconds(dir.path() / "song.mod.wav");
    r.seconds[kXmp] = r.seconds[kXmpLinear] = WavSeconds(dir.path() / "xmp.wav");
  }
  const double m = bench::Median(r.wall[kModplay]);
  state.counters["song_s"] = r.seconds[kModplay];
  state.counters["openmpt123_ms"] = 1e3 * bench::Median(r.wall[kOpenmpt]);
  state.counters["filter2_ms"] = 1e3 * bench::Median(r.wall[kOpenmptLinear]);
  state.counters["vs_filter2"] = m / bench::Median(r.wall[kOpenmptLinear]);
  state.counters["xmp_ms"] = 1e3 * bench::Median(r.wall[kXmp]);
  state.counters["xmp_linear_ms"] = 1e3 * bench::Median(r.wall[kXmpLinear]);
}

// The player, the card and the conversion alone, in this process: the song
// to its end, the sound converted as for a WAV file and dropped.
void BM_PlayerRenderInProcess(benchmark::State& state, const path& file) {
  double seconds = 0;
  for (auto _ : state) {
    platform::Machine pc({.folder = file.parent_path().string()});
    modplay::Player p(pc);
    host::AudioConverter converter(
        kRate, [](const int16_t* s, size_t) { benchmark::DoNotOptimize(s); }, host::ResamplerMode::kOffline,
        host::ResamplerQuality::kSixteenBit);
    pc.gf1()->SetSink(&converter);
    modplay::ModReset(p);
    modplay::ModLoad(p, file.filename().string());
    modplay::SongClock clock(p);
    modplay::ModStart(p);
    while (!clock.Ended()) pc.Idle();
    converter.Flush();
    seconds = static_cast<double>(clock.EndTime() - clock.FirstRowTime()) / platform::kPicosPerSecond;
  }
  state.counters["song_s"] = seconds;
  state.counters["x_realtime"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The fixed cost of a run: a whole process that renders a millisecond of
// the song, from its start to its exit (its first samples written).
constexpr int kFixedCostRuns = 30;
constexpr double kFixedCostTargetMs = 5;
struct FixedCost {
  std::string module;
  double wall = 0, cpu = 0, start_only = 0;  // medians; start_only: `modplay --version`
};
// Every module's, in the order measured.
std::vector<FixedCost>& Fixed() {
  static std::vector<FixedCost> fixed;
  return fixed;
}

void BM_FixedCost(benchmark::State& state, const path& file) {
  const std::string modplay = (bench::BuildDir() / "modplay").string();
  std::vector<double> wall, cpu, start;
  for (auto _ : state) {
    for (int i = 0; i < kFixedCostRuns; ++i) {
      const bench::ProcessTime p =
          bench::RunProcess({modplay, file.string(), "--wav", "/dev/null", "--seconds", "0.001"});
      const bench::ProcessTime v = bench::RunProcess({modplay, "--version"});
      if (!p.ok || !v.ok) {
        state.SkipWithError("modplay failed");
        return;
      }
      wall.push_back(p.wall);
      cpu.push_back(p.cpu);
      start.push_back(v.wall);
    }
    state.SetIterationTime(bench::Median(wall));
  }
  const FixedCost f{file.filename().string(), bench::Median(wall), bench::Median(cpu), bench::Median(start)};
  Fixed().push_back(f);
  state.counters["cpu_ms"] = 1e3 * f.cpu;
  state.counters["version_ms"] = 1e3 * f.start_only;
}

void PrintFixedCost() {
  if (Fixed().empty()) {
    std::printf("fixed cost of a run: not measured\n");
    return;
  }
  std::vector<double> walls;
  const FixedCost* worst = &Fixed().front();
  int above = 0;
  for (const FixedCost& f : Fixed()) {
    walls.push_back(f.wall);
    if (f.wall > worst->wall) worst = &f;
    if (1e3 * f.wall >= kFixedCostTargetMs) ++above;
  }
  const double median = bench::Median(walls);
  std::printf(
      "fixed cost of a run (modplay M --wav /dev/null --seconds 0.001, median of %d runs for each of %zu modules): "
      "the median module %.2f ms wall (target < %.0f ms): %s; the worst %s %.2f ms wall, %.2f ms processor "
      "(modplay --version alone: %.2f ms); %d of %zu modules at %.0f ms or more\n",
      kFixedCostRuns, Fixed().size(), 1e3 * median, kFixedCostTargetMs,
      bench::Verdict(1e3 * median < kFixedCostTargetMs), worst->module.c_str(), 1e3 * worst->wall, 1e3 * worst->cpu,
      1e3 * worst->start_only, above, Fixed().size(), kFixedCostTargetMs);
}

// One table of medians, wall or processor time, and the totals over all
// modules; false when some module was not measured.
using Times = std::vector<double>[kTools];
bool PrintTable(const char* what, Times ModuleResult::*times, double (&total)[kTools]) {
  std::printf("\nmodplay --wav against openmpt123 --render and xmp -o, whole processes, %u Hz, median %s:\n", kRate,
              what);
  std::printf("  %-40s %6s %6s %9s %9s %9s %9s %9s %7s %7s %7s %7s\n", "module", "song s", "xmp s", "modplay",
              "openmpt", "filter 2", "xmp", "xmp lin", "/ompt", "/filt2", "/xmp", "/xmplin");
  bool complete = !Results().empty();
  for (const ModuleResult& r : Results()) {
    if (!r.error.empty() || (r.*times)[kModplay].empty()) {
      std::printf("  %-40s %s\n", r.name.c_str(), r.error.empty() ? "not run" : r.error.c_str());
      complete = false;
      continue;
    }
    double m[kTools];
    for (int t = 0; t < kTools; ++t) total[t] += m[t] = bench::Median((r.*times)[t]);
    bool differ =
        std::abs(r.seconds[kModplay] - r.seconds[kOpenmpt]) > 1 || std::abs(r.seconds[kModplay] - r.seconds[kXmp]) > 1;
    std::printf("  %-40s %6.1f %6.1f %7.0fms %7.0fms %7.0fms %7.0fms %7.0fms %7.2f %7.2f %7.2f %7.2f%s\n",
                r.name.c_str(), r.seconds[kModplay], r.seconds[kXmp], 1e3 * m[kModplay], 1e3 * m[kOpenmpt],
                1e3 * m[kOpenmptLinear], 1e3 * m[kXmp], 1e3 * m[kXmpLinear], m[kModplay] / m[kOpenmpt],
                m[kModplay] / m[kOpenmptLinear], m[kModplay] / m[kXmp], m[kModplay] / m[kXmpLinear],
                differ ? "  (songs of different lengths)" : "");
  }
  return complete;
}

void PrintSummary() {
  double wall[kTools] = {}, cpu[kTools] = {};
  const bool complete = PrintTable("wall time", &ModuleResult::wall, wall);
  PrintTable("processor time (user + system)", &ModuleResult::cpu, cpu);
  std::printf("\n");
  PrintFixedCost();
  if (!complete) {
    std::printf("modplay against its peers: not every module was measured (targets not judged)\n");
    return;
  }
  for (const auto& [what, total] : {std::pair{"wall", wall}, std::pair{"processor", cpu}})
    std::printf(
        "all modules, %s time: modplay --wav %.2f s; openmpt123 %.2f s, --filter 2 %.2f s; xmp %.2f s, -i linear "
        "%.2f s\n",
        what, total[kModplay], total[kOpenmpt], total[kOpenmptLinear], total[kXmp], total[kXmpLinear]);
  // Each module against both xmps, in both times: the worst ratio, and how
  // many modules are above 1.
  for (int t = kXmp; t < kTools; ++t) {
    for (const auto& [what, times] :
         {std::pair{"wall", &ModuleResult::wall}, std::pair{"processor", &ModuleResult::cpu}}) {
      double worst = 0;
      int above = 0;
      std::string at;
      for (const ModuleResult& r : Results()) {
        const double ratio = bench::Median((r.*times)[kModplay]) / bench::Median((r.*times)[t]);
        if (ratio > 1.0) ++above;
        if (ratio > worst) {
          worst = ratio;
          at = r.name;
        }
      }
      std::printf("modplay --wav / %s, %s time, worst module (%s) = %.2f (%d of %zu modules above 1.00)\n",
                  kToolNames[t], what, at.c_str(), worst, above, Results().size());
    }
  }
  for (int t = kOpenmpt; t < kTools; ++t) {
    for (const auto& [what, total] : {std::pair{"wall", wall}, std::pair{"processor", cpu}}) {
      const double ratio = total[kModplay] / total[t];
      std::printf("modplay --wav / %s, %s time, all modules = %.2f (target <= 1.00): %s\n", kToolNames[t], what, ratio,
                  bench::Verdict(ratio <= 1.0));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::vector<path> modules = BenchModules();
  if (modules.empty()) {
    std::printf("no modules: run `make corpus` (scripts/fetch-corpus.sh) or set ORB_BENCH_MODULE\n");
    return 1;
  }
  for (const path& m : modules)
    benchmark::RegisterBenchmark(("BM_RenderModule/" + m.filename().string()).c_str(), BM_RenderModule, m)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(bench::Runs(5));
  for (const path& m : modules)
    benchmark::RegisterBenchmark(("BM_FixedCost/" + m.filename().string()).c_str(), BM_FixedCost, m)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
  benchmark::RegisterBenchmark(("BM_PlayerRenderInProcess/" + modules[0].filename().string()).c_str(),
                               BM_PlayerRenderInProcess, modules[0])
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
