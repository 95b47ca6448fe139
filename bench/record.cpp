// `orb --record`: the whole show recorded with its music, against the video
// encoder alone. In each round, side by side (the order alternating), a
// whole `orb --headless --music --record FILE.mp4` process, and ffmpeg with
// the same arguments for the pictures (host::EncoderArguments without the
// sound) fed the same frames through a pipe from a file in the page cache.
// The frames are captured once beforehand, untimed, from orb itself through
// a stand-in ffmpeg that keeps what it is given. The target: the recording
// takes no more than 1.02 times the encoder's wall time, which is the sound
// and the hand-off costing no more than 2 %. Beside them, in each round,
// `orb --headless --music --record FILE.mp4 --xray` (the show beside the
// x-ray panel, 1920 x 1080), with a target of no more than 1.15 times the
// wall time of the recording without it.
//
// The verdict is on the median of the rounds' ratios: a round compares two
// runs a minute apart, under much the same load from whatever else runs.
// Rounds: $ORB_BENCH_RUNS, else 5 (about a minute each: the encoder takes
// most of the machine's cores for a quarter of a minute, three times).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "host/record/encoder_arguments.h"

namespace {

using bench::fs::path;

constexpr double kTargetRatio = 1.02;
constexpr double kTargetXrayRatio = 1.15;
constexpr size_t kFrameBytes = 320 * 200 * 3;
// As large as the recorder makes its pipes.
constexpr int kPipeSize = 1 << 20;

struct Timings {
  std::vector<double> orb_wall, orb_cpu, alone_wall, alone_cpu, ratio;
  std::vector<double> xray_wall, xray_cpu, xray_ratio;
  std::string error;
};

Timings& Results() {
  static Timings t;
  return t;
}

std::string Orb() { return (bench::BuildDir() / "orb").string(); }

// A PATH with `dir` first, set while it lives.
class PathFirst {
 public:
  explicit PathFirst(const path& dir) {
    const char* old = std::getenv("PATH");
    old_ = old ? old : "/usr/bin:/bin";
    setenv("PATH", (dir.string() + ":" + old_).c_str(), 1);
  }
  ~PathFirst() { setenv("PATH", old_.c_str(), 1); }
  PathFirst(const PathFirst&) = delete;
  PathFirst& operator=(const PathFirst&) = delete;

 private:
  std::string old_;
};

// The frames orb gives its encoder for the whole show with music, written
// to `frames` by a stand-in ffmpeg; their number, 0 when orb failed.
int64_t CaptureFrames(const path& dir, const path& frames) {
  const path bin = dir / "bin";
  bench::fs::create_directories(bin);
  // As the sound's coder, it passes the sound through; as the pictures', it
  // leaves a file that begins as an mp4 does, which orb looks for.
  std::ofstream(bin / "ffmpeg") << "#!/bin/sh\nfor a; do last=$a; done\n[ \"$last\" = pipe:1 ] && exec cat\n"
                                << "cat <&3 >/dev/null &\ncat >'" << frames.string()
                                << "'\nwait\nprintf '\\000\\000\\000\\030ftypisom' >\"$last\"\n";
  bench::fs::permissions(bin / "ffmpeg", bench::fs::perms::owner_all);
  PathFirst first(bin);
  const path capture = dir / "capture.mp4";
  if (!bench::RunProcess({Orb(), "--headless", "--music", "--record", capture.string()}).ok) return 0;
  std::error_code ec;
  bench::fs::remove(capture, ec);
  const uintmax_t bytes = bench::fs::file_size(frames, ec);
  return ec || bytes % kFrameBytes ? 0 : static_cast<int64_t>(bytes / kFrameBytes);
}

// ffmpeg coding the pictures alone to `output`, the frames in `frames`
// written to its standard input through a pipe.
bench::ProcessTime EncodeAlone(const path& frames, const path& output) {
  std::vector<std::string> argv = host::EncoderArguments("mp4", output.string(), false);
  argv.insert(argv.begin(), "ffmpeg");
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  bench::ProcessTime t;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return t;
  fcntl(fds[1], F_SETPIPE_SZ, kPipeSize);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    return t;
  }
  // The frames go in from another thread, as fast as the encoder takes them.
  std::thread feeder([&] {
    signal(SIGPIPE, SIG_IGN);
    const int in = open(frames.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(kPipeSize);
    for (ssize_t n; in >= 0 && (n = read(in, buffer.data(), buffer.size())) > 0;) {
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = write(fds[1], buffer.data() + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += w;
      }
    }
    if (in >= 0) close(in);
    close(fds[1]);
  });
  int status = 0;
  rusage usage{};
  const bool waited = wait4(pid, &status, 0, &usage) == pid;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  feeder.join();
  if (!waited) return t;
  auto seconds = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + 1e-6 * static_cast<double>(tv.tv_usec);
  };
  t.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return t;
}

// One round: the recording, the encoder alone and the recording with the
// x-ray, one after the other, the order turning from round to round.
void BM_RecordAgainstTheEncoderAlone(benchmark::State& state, const path* dir, const path* frames) {
  Timings& r = Results();
  const path show = *dir / "show.mp4", alone = *dir / "alone.mp4";
  int round = 0;
  for (auto _ : state) {
    bench::ProcessTime recorded, encoded, xray;
    for (int i = 0; i < 3; ++i) {
      std::error_code ec;
      switch ((i + round) % 3) {
        case 0:
          recorded = bench::RunProcess({Orb(), "--headless", "--music", "--record", show.string()});
          break;
        case 1:
          encoded = EncodeAlone(*frames, alone);
          break;
        default:
          xray = bench::RunProcess({Orb(), "--headless", "--music", "--record", show.string(), "--xray"});
          break;
      }
      bench::fs::remove(show, ec);
      bench::fs::remove(alone, ec);
    }
    ++round;
    if (!recorded.ok || !encoded.ok || !xray.ok) {
      r.error = !recorded.ok ? "orb --headless --music --record failed"
                : !xray.ok   ? "orb --headless --music --record --xray failed"
                             : "ffmpeg failed on the frames alone";
      state.SkipWithError(r.error.c_str());
      return;
    }
    state.SetIterationTime(recorded.wall);
    r.orb_wall.push_back(recorded.wall);
    r.orb_cpu.push_back(recorded.cpu);
    r.alone_wall.push_back(encoded.wall);
    r.alone_cpu.push_back(encoded.cpu);
    r.ratio.push_back(recorded.wall / encoded.wall);
    r.xray_wall.push_back(xray.wall);
    r.xray_cpu.push_back(xray.cpu);
    r.xray_ratio.push_back(xray.wall / recorded.wall);
  }
  state.counters["encoder_alone_s"] = bench::Median(r.alone_wall);
  state.counters["ratio"] = bench::Median(r.ratio);
  state.counters["xray_ratio"] = bench::Median(r.xray_ratio);
}

void PrintSummary(int64_t frames) {
  const Timings& r = Results();
  const double show = static_cast<double>(frames) * bench::kRetraceSeconds;
  std::printf("\nthe show with music: %lld frames = %.2f s; median of %zu rounds, side by side:\n",
              static_cast<long long>(frames), show, r.ratio.size());
  if (!r.error.empty() || r.ratio.empty()) {
    std::printf("orb --record against the encoder alone: not measured (%s)\n",
                r.error.empty() ? "not run" : r.error.c_str());
    return;
  }
  std::printf("orb --headless --music --record FILE.mp4: %.2f s wall, %.2f s of processor time\n",
              bench::Median(r.orb_wall), bench::Median(r.orb_cpu));
  std::printf(
      "ffmpeg, the same pictures' arguments, the frames through a pipe: %.2f s wall, %.2f s of processor time\n",
      bench::Median(r.alone_wall), bench::Median(r.alone_cpu));
  std::printf("each round's ratio:");
  for (double x : r.ratio) std::printf(" %.3f", x);
  const double ratio = bench::Median(r.ratio);
  std::printf(
      "\nrecording against the encoder alone: %.3fx wall, median of the rounds (of the medians %.3fx; processor "
      "time %.3fx) (target <= %.2fx): %s\n",
      ratio, bench::Median(r.orb_wall) / bench::Median(r.alone_wall),
      bench::Median(r.orb_cpu) / bench::Median(r.alone_cpu), kTargetRatio, bench::Verdict(ratio <= kTargetRatio));
  std::printf("orb --headless --music --record FILE.mp4 --xray: %.2f s wall, %.2f s of processor time\n",
              bench::Median(r.xray_wall), bench::Median(r.xray_cpu));
  std::printf("each round's ratio to the recording without the x-ray:");
  for (double x : r.xray_ratio) std::printf(" %.3f", x);
  const double xray = bench::Median(r.xray_ratio);
  std::printf(
      "\nrecording with the x-ray against without: %.3fx wall, median of the rounds (processor time %.3fx) (target "
      "<= %.2fx): %s\n",
      xray, bench::Median(r.xray_cpu) / bench::Median(r.orb_cpu), kTargetXrayRatio,
      bench::Verdict(xray <= kTargetXrayRatio));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!bench::Runnable("ffmpeg")) {
    std::printf("ffmpeg is not installed (scripts/install-deps.sh installs it): nothing to measure\n");
    return 0;
  }
  bench::ScratchDir dir("bench-record");
  const path frames = dir.path() / "frames.rgb";
  const int64_t count = CaptureFrames(dir.path(), frames);
  if (count <= 0) {
    std::printf("cannot capture the frames of %s --headless --music --record: build it first (make build)\n",
                Orb().c_str());
    return 1;
  }
  const path scratch = dir.path();
  benchmark::RegisterBenchmark("BM_RecordAgainstTheEncoderAlone", BM_RecordAgainstTheEncoderAlone, &scratch, &frames)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(bench::Runs(5));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary(count);
  return 0;
}
