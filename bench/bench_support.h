// What the benchmark programs share: whole processes timed from outside,
// the folders they work in, and the figures of a summary.
#pragma once
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

// One retrace period of the graphics mode: 800 x 449 dots at 25.175 MHz.
constexpr double kRetraceSeconds = 800.0 * 449.0 / 25175000.0;
constexpr double kRetraceMs = 1000.0 * kRetraceSeconds;

// The build folder: $ORB_BUILD_DIR, else the parent of this program's folder
// (build/bench/bench_x).
inline fs::path BuildDir() {
  if (const char* b = std::getenv("ORB_BUILD_DIR")) return b;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

// The real-module corpus: $ORB_CORPUS_DIR, else build/corpus.
inline fs::path CorpusDir() {
  if (const char* c = std::getenv("ORB_CORPUS_DIR")) return c;
  return BuildDir() / "corpus";
}

// Timed runs of each whole-process measurement: $ORB_BENCH_RUNS, else
// `fallback`.
inline int Runs(int fallback) {
  const char* r = std::getenv("ORB_BENCH_RUNS");
  const int n = r ? std::atoi(r) : 0;
  return n > 0 ? n : fallback;
}

// A folder of its own under the system's temporary folder, removed with it.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name)
      : path_(fs::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A finished process: its wall time, and the processor time it and the
// children it waited for used.
struct ProcessTime {
  bool ok = false;  // started, and exited with status 0
  double wall = 0;
  double cpu = 0;
};

// Runs argv (found on PATH when it has no slash) with its output thrown
// away and waits for it.
inline ProcessTime RunProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  ProcessTime t;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return t;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return t;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + 1e-6 * static_cast<double>(tv.tv_usec);
  };
  t.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return t;
}

// Whether a program can be started: on PATH, or a path that exists.
inline bool Runnable(const std::string& program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= p.size();) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    if (access((p.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

// The main of a program whose benchmarks are followed by a summary of
// their figures.
inline int RunThenSummarize(int argc, char** argv, void (*summary)()) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  summary();
  return 0;
}

// The console's report, keeping each benchmark's real time per iteration
// (in seconds) for a summary at the end.
class KeepingReporter : public benchmark::ConsoleReporter {
 public:
  KeepingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.iterations > 0)
        seconds_.push_back({r.benchmark_name(), r.real_accumulated_time / static_cast<double>(r.iterations)});
    ConsoleReporter::ReportRuns(runs);
  }
  // Seconds per iteration of the benchmark whose name starts with `name`;
  // 0 when it did not run.
  double Seconds(const std::string& name) const {
    for (const auto& [n, s] : seconds_)
      if (n.rfind(name, 0) == 0) return s;
    return 0;
  }

 private:
  std::vector<std::pair<std::string, double>> seconds_;
};

// One line of a frame summary: the time of a frame against the retrace.
inline void PrintFrameLine(const char* what, double seconds) {
  if (seconds <= 0) {
    std::printf("%s: not measured\n", what);
    return;
  }
  const double ms = 1e3 * seconds;
  std::printf("%s: %.3f ms a frame = %.2f%% of the %.2f ms retrace, %.0fx headroom: %s\n", what, ms,
              100 * ms / kRetraceMs, kRetraceMs, kRetraceMs / ms, ms <= kRetraceMs ? "fits" : "DOES NOT FIT");
}

}  // namespace bench
