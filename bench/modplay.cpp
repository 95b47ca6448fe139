// Rendering speed of the module player against openmpt123: `modplay --wav`
// and `openmpt123 --render` as whole processes on the same module at the
// same rate, and the player's own rendering in this process.
//
// The module: $ORB_BENCH_MODULE, or a module of the corpus that
// scripts/fetch-corpus.sh fills ($ORB_CORPUS_DIR or $ORB_BUILD_DIR/corpus).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/audio_converter.h"
#include "host/modplay_run.h"
#include "modplay/player.h"
#include "modplay/song_clock.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRate = 48000;

fs::path BuildDir() {
  if (const char* b = std::getenv("ORB_BUILD_DIR")) return b;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

fs::path BenchModule() {
  if (const char* m = std::getenv("ORB_BENCH_MODULE")) return m;
  fs::path corpus = std::getenv("ORB_CORPUS_DIR") ? fs::path(std::getenv("ORB_CORPUS_DIR")) : BuildDir() / "corpus";
  fs::path preferred = corpus / "tecnoballz-data-tecnoballz.mod";
  if (fs::exists(preferred)) return preferred;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(corpus, ec))
    if (e.path().extension() == ".mod") return e.path();
  return {};
}

// A scratch folder with a copy of the module (openmpt123 writes its WAV
// next to the input).
struct Scratch {
  Scratch() {
    dir = fs::temp_directory_path() / ("bench-modplay-" + std::to_string(getpid()));
    fs::create_directories(dir);
    module = dir / "song.mod";
    fs::copy_file(BenchModule(), module, fs::copy_options::overwrite_existing);
  }
  ~Scratch() { fs::remove_all(dir); }
  fs::path dir, module;
};

bool Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Mean wall time per run of each benchmark, for the ratio at the end.
std::map<std::string, double>& MeanSeconds() {
  static std::map<std::string, double> m;
  return m;
}

void TimeProcess(benchmark::State& state, const char* name, const std::vector<std::string>& argv) {
  if (BenchModule().empty()) {
    state.SkipWithError("no module: run scripts/fetch-corpus.sh or set ORB_BENCH_MODULE");
    return;
  }
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (!Run(argv)) {
      state.SkipWithError(("failed: " + argv[0]).c_str());
      return;
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
  }
  MeanSeconds()[name] = total / runs;
}

void BM_ModplayWav(benchmark::State& state) {
  Scratch s;
  TimeProcess(state, "modplay",
              {(BuildDir() / "modplay").string(), s.module.string(), "--wav", (s.dir / "out.wav").string(), "--rate",
               std::to_string(kRate)});
}

void BM_Openmpt123Render(benchmark::State& state) {
  Scratch s;
  TimeProcess(state, "openmpt123",
              {"openmpt123", "--render", "--output-type", "wav", "--samplerate", std::to_string(kRate), "--no-float",
               "--force", "-q", s.module.string()});
}

// The player and the card alone: the song to its end, the sound converted
// and dropped.
void BM_PlayerRenderInProcess(benchmark::State& state) {
  fs::path file = BenchModule();
  if (file.empty()) {
    state.SkipWithError("no module");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    platform::Machine pc({.folder = file.parent_path().string()});
    modplay::Player p(pc);
    host::AudioConverter converter(kRate, [](const int16_t* s, size_t) { benchmark::DoNotOptimize(s); });
    pc.gf1()->SetSink(&converter);
    modplay::ModReset(p);
    modplay::ModLoad(p, file.filename().string());
    modplay::SongClock clock(p);
    modplay::ModStart(p);
    while (!clock.Ended()) pc.Idle();
    converter.Flush();
    seconds = static_cast<double>(clock.EndTime() - clock.FirstRowTime()) / platform::kPicosPerSecond;
  }
  state.counters["song_seconds"] = seconds;
  state.counters["x_realtime"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ModplayWav)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Openmpt123Render)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlayerRenderInProcess)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("module: %s\n", BenchModule().string().c_str());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& m = MeanSeconds();
  if (m.count("modplay") && m.count("openmpt123"))
    std::printf("modplay --wav / openmpt123 --render wall time: %.3f s / %.3f s = %.2f\n", m["modplay"],
                m["openmpt123"], m["modplay"] / m["openmpt123"]);
  return 0;
}
