// How far the sound heard is from the pictures shown, in a window with its
// sound on a real sound server: a private PulseAudio (a null sink at 48 kHz
// named "nothing", its socket in a scratch folder), the show run as a user
// runs it (`orb --music --window --stats`, SDL_AUDIODRIVER=pulseaudio) on a
// virtual X display, while parec records the sink's monitor, each read
// stamped with CLOCK_MONOTONIC. With ORB_PRESENT_LOG the window logs each
// picture's retrace, the machine time it began at and when it was presented;
// tools/avsync (sync_measure.h) matches the recording with the show's sound
// and gives each picture's offset: when its retrace's sound left the sink
// minus when it was presented (positive when the sound comes late).
//
// Two runs. The whole show untouched, measured against the sound of that
// same run (its --wav): a run in real time from power-on may go a retrace
// or two apart from a headless run (as the pause check allows), and a
// headless run's sound would put its pictures that far off. And one from
// the show's first retrace (--start 0: the text before it run unseen, as a
// headless run runs it) against a headless run's sound, with the window's
// keys pressed (xdotool): Pause held for 3 s at 15 s, the next part at 30 s,
// the part before at 45 s. The figures: the mean and the largest offset
// (target: within +-20 ms, every frame measured), the windows matched, the
// device ring's underruns from --stats (target 0), and the offset along
// the run in steps of 5 s. The null sink's own latency, as pactl reports it
// mid-run, is shown beside them: a real sink would add its output latency,
// which the server knows and a player cannot.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_display.h"
#include "bench/bench_support.h"
#include "tools/avsync/sync_measure.h"

namespace {

constexpr int kRate = avsync::kRate;
constexpr double kNsPerFrame = 1e9 / kRate;
constexpr double kTargetMs = 20;

std::string ReadFile(const bench::fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The output of a command run through the shell, with `env` before it.
std::string Output(const std::string& env, const std::string& command) {
  std::string out;
  if (std::FILE* p = popen((env + " " + command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// A PulseAudio of the benchmark's own: its runtime folder and home in a
// scratch folder, a null sink at 48 kHz and the native protocol, reached
// through PULSE_SERVER.
class SoundServer {
 public:
  explicit SoundServer(const bench::fs::path& folder) {
    if (!bench::Runnable("pulseaudio") || !bench::Runnable("parec") || !bench::Runnable("pactl")) {
      error_ = "pulseaudio or pulseaudio-utils is not installed";
      return;
    }
    const bench::fs::path run = folder / "run";
    bench::fs::create_directories(run);
    chmod(run.c_str(), 0700);
    server_ = "unix:" + (run / "pulse" / "native").string();
    pid_ = bench::Spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
                         "--load=module-null-sink sink_name=nothing rate=48000 channels=2",
                         "--load=module-native-protocol-unix auth-anonymous=1"},
                        {"XDG_RUNTIME_DIR=" + run.string(), "HOME=" + folder.string()},
                        (folder / "pulseaudio.txt").string());
    for (int i = 0; i < 100 && pid_; ++i) {
      if (Output(Env(), "pactl info").find("Default Sink: nothing") != std::string::npos) return;
      usleep(100'000);
    }
    error_ = "pulseaudio did not start: " + ReadFile(folder / "pulseaudio.txt").substr(0, 300);
  }
  ~SoundServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;
  const std::string& Error() const { return error_; }
  std::string Env() const { return "PULSE_SERVER=" + server_; }
  // The null sink's latency now, as pactl tells it ("Latency: ...").
  std::string SinkLatency() const {
    std::istringstream lines(Output(Env(), "pactl list sinks"));
    std::string line;
    while (std::getline(lines, line))
      if (auto at = line.find("Latency:"); at != std::string::npos) return line.substr(at + 9);
    return "unknown";
  }

 private:
  pid_t pid_ = 0;
  std::string server_, error_;
};

// The sink's monitor through parec, each read stamped.
class MonitorRecorder {
 public:
  struct Arrival {
    int64_t frames;  // recorded by then
    int64_t ns;      // CLOCK_MONOTONIC
  };
  explicit MonitorRecorder(const SoundServer& server) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = bench::Spawn({"parec", "--device=nothing.monitor", "--raw", "--format=s16le", "--rate=48000", "--channels=2",
                         "--latency-msec=5"},
                        {server.Env()}, "", -1, fds[1]);
    close(fds[1]);
    fd_ = fds[0];
    reader_ = std::thread([this] { Read(); });
  }
  ~MonitorRecorder() { Stop(); }
  MonitorRecorder(const MonitorRecorder&) = delete;
  MonitorRecorder& operator=(const MonitorRecorder&) = delete;
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool Started() const { return pid_ > 0; }
  // After Stop.
  avsync::Recording recording;

 private:
  void Read() { avsync::Record(fd_, &recording); }
  pid_t pid_ = 0;
  int fd_ = -1;
  std::thread reader_;
};

struct Figures {
  bool ok = false;
  std::string error;
  long long frames = -1, missed = -1, underruns = -1, dropped = -1, repeated = -1;
  size_t presented = 0, measured = 0, windows = 0, matched = 0;
  double mean_ms = 0, min_ms = 0, max_ms = 0, largest_ms = 0;
  // Per 5 s of the run: its start (s), the mean offset (ms) and how far the
  // sound heard is ahead of where it began in the show (ms: the sound the
  // device skipped, less what it played twice; a seek's jump too).
  struct Step {
    double at, offset_ms, skipped_ms;
  };
  std::vector<Step> along;
  std::string sink_latency;
};

// The offsets of the frames shown against the sound recorded.
void Measure(const std::vector<float>& wav, const avsync::Recording& rec, const std::vector<avsync::Presented>& shown,
             Figures* f) {
  const avsync::Measurement m = avsync::Measure(wav, rec, shown);
  f->presented = shown.size();
  f->measured = m.offsets.size();
  f->windows = m.windows;
  f->matched = m.matched;
  if (m.offsets.empty()) return;
  struct Sum {
    double offset = 0, lag = 0;
    int n = 0;
  };
  std::map<int, Sum> along;
  const int64_t start_ns = shown.front().mono_ns;
  const int64_t first_lag = m.offsets.front().lag;
  double sum = 0;
  f->min_ms = f->max_ms = m.offsets.front().ms;
  for (const avsync::Offset& o : m.offsets) {
    sum += o.ms;
    f->min_ms = std::min(f->min_ms, o.ms);
    f->max_ms = std::max(f->max_ms, o.ms);
    Sum& step = along[static_cast<int>(static_cast<double>(shown[o.presented].mono_ns - start_ns) / 5e9)];
    step.offset += o.ms;
    step.lag += static_cast<double>(o.lag - first_lag) * kNsPerFrame / 1e6;
    ++step.n;
  }
  f->mean_ms = sum / static_cast<double>(m.offsets.size());
  f->largest_ms = std::max(std::abs(f->min_ms), std::abs(f->max_ms));
  for (const auto& [step, v] : along) f->along.push_back({5.0 * step, v.offset / v.n, v.lag / v.n});
}

void ReadStats(const std::string& text, Figures* f) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    long long a = 0, b = 0, c = 0;
    if (std::sscanf(line.c_str(), "orb: stats: %lld frames, %lld missed", &a, &b) == 2) {
      f->frames = a;
      f->missed = b;
    } else if (std::sscanf(line.c_str(), "orb: stats: sound: %lld underruns, %lld frames dropped, %lld repeated", &a,
                           &b, &c) == 3) {
      f->underruns = a;
      f->dropped = b;
      f->repeated = c;
    }
  }
}

// The window's keys at their times into the run, to the window named orb.
void PressKeys(pid_t orb, const std::string& display, const std::atomic<bool>& done) {
  const struct {
    double at;
    const char* key;
  } keys[] = {{15, "Pause"}, {18, "Pause"}, {30, "Next"}, {45, "Prior"}};
  const auto start = std::chrono::steady_clock::now();
  const std::string env = "DISPLAY=" + display;
  std::string window;
  for (const auto& k : keys) {
    while (!done && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < k.at)
      usleep(20'000);
    if (done) return;
    if (window.empty()) {
      window = Output(env, "xdotool search --onlyvisible --pid " + std::to_string(orb));
      if (auto nl = window.find('\n'); nl != std::string::npos) window.resize(nl);
    }
    if (!window.empty()) Output(env, "xdotool windowactivate --sync " + window + " key " + k.key);
  }
}

Figures RunShow(bool keys) {
  Figures f;
  static bench::VirtualDisplay display;
  if (!display.Error().empty()) {
    f.error = display.Error();
    return f;
  }
  if (keys && !bench::Runnable("xdotool")) {
    f.error = "xdotool is not installed";
    return f;
  }
  bench::ScratchDir dir("bench-avsync");
  const bench::fs::path folder = dir.path();
  SoundServer server(folder);
  if (!server.Error().empty()) {
    f.error = server.Error();
    return f;
  }
  const std::string orb = (bench::BuildDir() / "orb").string();
  const bench::fs::path wav = folder / "show.wav", log = folder / "presented.txt", err = folder / "stderr.txt";
  const std::string cwd = bench::fs::current_path().string();
  bench::fs::current_path(folder);
  // The whole show against its own sound; the run with the keys, from the
  // first retrace, against a headless run's.
  if (keys) bench::RunProcess({orb, "--headless", "--music", "--wav", wav.string()});
  MonitorRecorder rec(server);
  usleep(300'000);
  std::vector<std::string> args = {orb, "--music", "--window", "--stats"};
  for (const char* a : keys ? std::vector<const char*>{"--start", "0"} : std::vector<const char*>{"--wav", "show.wav"})
    args.emplace_back(a);
  pid_t pid = bench::Spawn(
      args,
      {"DISPLAY=" + display.Display(), "SDL_AUDIODRIVER=pulseaudio", server.Env(), "ORB_PRESENT_LOG=" + log.string()},
      err.string());
  bench::fs::current_path(cwd);
  if (!rec.Started() || !pid) {
    f.error = !pid ? "cannot start " + orb : "parec did not start";
    if (pid) kill(pid, SIGTERM), waitpid(pid, nullptr, 0);
    return f;
  }
  std::atomic<bool> done = false;
  std::thread presser;
  if (keys) presser = std::thread([&] { PressKeys(pid, display.Display(), done); });
  std::thread latency([&] {
    for (int i = 0; i < 100 && !done; ++i) usleep(100'000);
    if (!done) f.sink_latency = server.SinkLatency();
  });
  int status = 0;
  waitpid(pid, &status, 0);
  done = true;
  if (presser.joinable()) presser.join();
  latency.join();
  usleep(300'000);
  rec.Stop();
  const std::string text = ReadFile(err);
  ReadStats(text, &f);
  std::vector<float> show;
  std::vector<avsync::Presented> shown;
  std::string error;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !avsync::ReadPresentLog(log.string(), &shown, &error) ||
      shown.empty()) {
    f.error = "orb failed or presented nothing: " + text.substr(0, 300);
    return f;
  }
  if (!avsync::ReadWavMono(wav.string(), &show, &error)) {
    f.error = "no sound to match: " + error;
    return f;
  }
  Measure(show, rec.recording, shown, &f);
  f.ok = f.measured > 0;
  if (!f.ok) f.error = "no frame could be matched with the sound recorded";
  return f;
}

std::map<bool, Figures>& Results() {
  static std::map<bool, Figures> results;
  return results;
}

void BM_AvSync(benchmark::State& state) {
  const bool keys = state.range(0) != 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Figures f = RunShow(keys);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    Results()[keys] = f;
    if (!f.ok) {
      state.SkipWithError(f.error.c_str());
      return;
    }
    state.counters["mean_ms"] = f.mean_ms;
    state.counters["largest_ms"] = f.largest_ms;
  }
}
BENCHMARK(BM_AvSync)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

void PrintSummary() {
  std::printf("\nsound heard (a null sink's monitor, PulseAudio) against the pictures shown, in a window on Xvfb:\n");
  for (bool keys : {false, true}) {
    const char* what = keys ? "from retrace 0, with Pause held 3 s and two seeks" : "the whole show";
    auto it = Results().find(keys);
    if (it == Results().end() || !it->second.ok) {
      std::printf("%s: not measured (%s)\n", what, it == Results().end() ? "not run" : it->second.error.c_str());
      continue;
    }
    const Figures& f = it->second;
    const bool within = f.largest_ms <= kTargetMs;
    std::printf(
        "%s: offset (sound minus picture) mean %+.1f ms, from %+.1f to %+.1f ms over %zu of %zu frames shown "
        "(target within +-%.0f ms): %s\n",
        what, f.mean_ms, f.min_ms, f.max_ms, f.measured, f.presented, kTargetMs, bench::Verdict(within));
    std::printf(
        "%s: %zu of %zu windows of 0.5 s with sound matched; %lld frames, %lld missed; device ring: %lld "
        "underruns (target 0): %s, %lld frames dropped, %lld repeated; null sink latency: %s\n",
        what, f.matched, f.windows, f.frames, f.missed, f.underruns, bench::Verdict(f.underruns == 0), f.dropped,
        f.repeated, f.sink_latency.c_str());
    std::printf("%s: along the run (s: mean offset ms/sound skipped ms):", what);
    for (const Figures::Step& s : f.along) std::printf(" %.0f:%+.1f/%.0f", s.at, s.offset_ms, s.skipped_ms);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) { return bench::RunThenSummarize(argc, argv, PrintSummary); }
