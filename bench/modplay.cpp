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
// corpus, and in processor time no more than `xmp -i linear` on every
// module (each module's ratio is in the tables; the worst is shown). Then
// the fixed cost of a run: `modplay M --wav /dev/null --seconds 0.001` from
// its start to its end (the first samples written), under 5 ms on every
// module, beside `xmp -t 1` writing one second of the same module; and the
// start-up's cost per sample byte, the slope of each one's fixed cost over
// the modules' sample bytes (least squares), modplay's no more than xmp's.
//
// The modules: $ORB_BENCH_MODULE (one file, or several separated by ':'),
// else every module of the corpus that scripts/fetch-corpus.sh fills
// ($ORB_CORPUS_DIR, else build/corpus), and one the bench writes itself
// with 31 samples of 128 KiB (4 MB of samples, of which the player keeps the
// first 65534 bytes of each), whose start-up the samples dominate. Rounds:
// $ORB_BENCH_RUNS (default 5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/audio/audio_converter.h"
#include "modplay/player.h"
#include "modplay/song_clock.h"
#include "tests/support/mod_builder.h"

namespace {

using bench::fs::path;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kWavHeaderBytes = 44;
constexpr uint32_t kWavFrameBytes = 4;

// The module of large samples: 31 samples of 65535 words, each played in
// turn on the four channels over four patterns (about 30 s).
path LargeSampleModule(const path& dir) {
  modplay::testing::ModBuilder b;
  constexpr int kPatterns = 4;
  b.song_length = kPatterns;
  for (int p = 0; p < kPatterns; ++p) b.orders[p] = static_cast<uint8_t>(p);
  constexpr uint16_t kWords = 65535;
  constexpr uint16_t kPeriods[] = {428, 381, 339, 320, 285, 254, 226, 214};
  for (int i = 0; i < 31; ++i) b.samples.push_back({.words = kWords, .loop_start = 0, .loop_length = 1});
  for (int p = 0; p < kPatterns; ++p)
    for (int row = 0; row < 64; ++row)
      for (int c = 0; c < 4; ++c) {
        uint8_t cell[4] = {0, 0, 0, 0};
        if ((row + c) % 4 == 0) {
          const int sample = (p * 64 + row + c) % 31 + 1;
          const uint16_t period = kPeriods[(row / 4 + c + p) % 8];
          cell[0] = static_cast<uint8_t>((sample & 0xF0) | (period >> 8));
          cell[1] = static_cast<uint8_t>(period);
          cell[2] = static_cast<uint8_t>((sample & 0x0F) << 4);
        }
        b.patterns.insert(b.patterns.end(), cell, cell + 4);
      }
  for (int i = 0; i < 31; ++i)
    for (uint32_t k = 0; k < 2u * kWords; ++k)
      b.sample_data.push_back(static_cast<uint8_t>(std::lround(100 * std::sin(2 * M_PI * k * (i + 3) / 256.0))));
  const path file = dir / "large-samples.mod";
  modplay::testing::WriteFile(file, b.Bytes());
  return file;
}

// The sample bytes a module's file holds, from its header (the 15-sample
// layout when the signature is none of the 31-sample ones).
double SampleBytes(const path& module) {
  std::FILE* f = std::fopen(module.c_str(), "rb");
  if (!f) return 0;
  unsigned char h[1084] = {};
  const size_t got = std::fread(h, 1, sizeof h, f);
  std::fclose(f);
  if (got < 600) return 0;
  bool wide = false;
  for (const char* sig : {"M.K.", "FLT4", "6CHN", "8CHN", "OCTA"})
    if (got == sizeof h && std::memcmp(h + 1080, sig, 4) == 0) wide = true;
  double bytes = 0;
  for (int i = 0; i < (wide ? 31 : 15); ++i) bytes += 2.0 * ((h[20 + 30 * i + 22] << 8) | h[20 + 30 * i + 23]);
  return bytes;
}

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
  double sample_bytes = 0;
  double wall = 0, cpu = 0, start_only = 0;  // medians; start_only: `modplay --version`
  double xmp = 0;                            // median wall time of `xmp -t 1`
};
// Every module's, in the order measured.
std::vector<FixedCost>& Fixed() {
  static std::vector<FixedCost> fixed;
  return fixed;
}

void BM_FixedCost(benchmark::State& state, const path& file) {
  const std::string modplay = (bench::BuildDir() / "modplay").string();
  bench::ScratchDir dir("bench-modplay-fixed");
  const std::string xmp_wav = (dir.path() / "xmp.wav").string();
  std::vector<double> wall, cpu, start, xmp;
  for (auto _ : state) {
    for (int i = 0; i < kFixedCostRuns; ++i) {
      const bench::ProcessTime p =
          bench::RunProcess({modplay, file.string(), "--wav", "/dev/null", "--seconds", "0.001"});
      const bench::ProcessTime v = bench::RunProcess({modplay, "--version"});
      // xmp's shortest render: one second (it takes -t in whole seconds).
      const bench::ProcessTime x = bench::RunProcess(
          {"xmp", "--nocmd", "-q", "-f", std::to_string(kRate), "-t", "1", "-o", xmp_wav, file.string()});
      if (!p.ok || !v.ok || !x.ok) {
        state.SkipWithError("modplay or xmp failed");
        return;
      }
      wall.push_back(p.wall);
      cpu.push_back(p.cpu);
      start.push_back(v.wall);
      xmp.push_back(x.wall);
    }
    state.SetIterationTime(bench::Median(wall));
  }
  const FixedCost f{file.filename().string(), SampleBytes(file),    bench::Median(wall),
                    bench::Median(cpu),       bench::Median(start), bench::Median(xmp)};
  Fixed().push_back(f);
  state.counters["cpu_ms"] = 1e3 * f.cpu;
  state.counters["version_ms"] = 1e3 * f.start_only;
  state.counters["xmp_ms"] = 1e3 * f.xmp;
  state.counters["sample_MB"] = 1e-6 * f.sample_bytes;
}

// The slope of y over x by least squares.
double Slope(const std::vector<double>& x, const std::vector<double>& y) {
  const double n = static_cast<double>(x.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  const double d = n * sxx - sx * sx;
  return d > 0 ? (n * sxy - sx * sy) / d : 0;
}

void PrintFixedCost() {
  if (Fixed().empty()) {
    std::printf("fixed cost of a run: not measured\n");
    return;
  }
  std::vector<double> walls, bytes, modplay, xmp;
  const FixedCost* worst = &Fixed().front();
  int above = 0;
  std::printf("\nfixed cost of a run, median of %d runs:\n  %-40s %9s %9s %9s %9s %9s\n", kFixedCostRuns, "module",
              "sample KB", "modplay", "processor", "--version", "xmp -t 1");
  for (const FixedCost& f : Fixed()) {
    std::printf("  %-40s %9.0f %7.2fms %7.2fms %7.2fms %7.2fms\n", f.module.c_str(), 1e-3 * f.sample_bytes,
                1e3 * f.wall, 1e3 * f.cpu, 1e3 * f.start_only, 1e3 * f.xmp);
    walls.push_back(f.wall);
    bytes.push_back(f.sample_bytes);
    modplay.push_back(f.wall);
    xmp.push_back(f.xmp);
    if (f.wall > worst->wall) worst = &f;
    if (1e3 * f.wall >= kFixedCostTargetMs) ++above;
  }
  std::printf(
      "fixed cost of a run (modplay M --wav /dev/null --seconds 0.001) on every module under %.0f ms: %s (the "
      "worst %s %.2f ms wall, %.2f ms processor; modplay --version alone %.2f ms; the median module %.2f ms; %d "
      "of %zu modules at %.0f ms or more)\n",
      kFixedCostTargetMs, bench::Verdict(above == 0), worst->module.c_str(), 1e3 * worst->wall, 1e3 * worst->cpu,
      1e3 * worst->start_only, 1e3 * bench::Median(walls), above, Fixed().size(), kFixedCostTargetMs);
  if (Fixed().size() < 2) {
    std::printf("start-up per sample byte: not judged (one module)\n");
    return;
  }
  const double ours = 1e9 * Slope(bytes, modplay), theirs = 1e9 * Slope(bytes, xmp);
  std::printf(
      "start-up per sample byte (the slope of the fixed cost over the modules' sample bytes): modplay %.2f ns, "
      "xmp %.2f ns (target: no more than xmp's): %s\n",
      ours, theirs, bench::Verdict(ours <= theirs));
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
      if (t == kXmpLinear && times == &ModuleResult::cpu)
        std::printf(
            "modplay --wav / %s, %s time, every module (target <= 1.00): the worst (%s) = %.2f, %d of %zu modules "
            "above 1.00: %s\n",
            kToolNames[t], what, at.c_str(), worst, above, Results().size(), bench::Verdict(above == 0));
      else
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
  std::vector<path> modules = BenchModules();
  // The module of large samples, unless the modules were named.
  bench::ScratchDir large_dir("bench-modplay-large");
  if (!std::getenv("ORB_BENCH_MODULE") && !modules.empty()) modules.push_back(LargeSampleModule(large_dir.path()));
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
