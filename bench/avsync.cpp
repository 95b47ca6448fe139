// How far the sound heard is from the pictures shown, in a window with its
// sound on a real sound server: a private PulseAudio (a null sink at 48 kHz
// named "nothing", its socket in a scratch folder), the whole show run as a
// user runs it (`orb --music --window --stats`, SDL_AUDIODRIVER=pulseaudio)
// on a virtual X display, while parec records the sink's monitor.
//
// The pictures: with ORB_PRESENT_LOG the window logs, for every frame it
// presents, the machine time at which its retrace began and the
// CLOCK_MONOTONIC time at which it was handed to the display. The sound: the
// monitor's bytes are read from parec's pipe in small fragments
// (--latency-msec=5) and each read is stamped with CLOCK_MONOTONIC; the null
// sink is timed by that clock at exactly 48 kHz, so the earliest arrivals
// (the lower envelope of stamp minus sample index, over a second) give the
// time each sample left the sink. Which sound of the show it was comes from
// `orb --headless --music --wav` of the same show, whose sample n is machine
// time n / 48 kHz: in half-second windows along the recording, the
// normalized cross-correlation with the WAV (coarse at 8 kHz within
// +-150 ms of where the pictures then shown put it, then to the sample at
// 48 kHz) finds the WAV's sample for each recorded one. For each frame shown
// whose retrace falls within a matched window, the offset is the time its
// retrace's sound left the sink minus the time its picture was presented:
// positive when the sound comes late.
//
// Two runs: the whole show untouched, and one with the window's keys
// pressed (xdotool): Pause held for 3 s at 15 s, the next part at 30 s,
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

namespace {

constexpr int kRate = 48000;
constexpr double kNsPerFrame = 1e9 / kRate;
constexpr double kTargetMs = 20;
constexpr int kDecimate = 6;                       // 8 kHz for the coarse search
constexpr int64_t kWindowFrames = kRate / 2;       // 0.5 s
constexpr int64_t kSearchFrames = kRate * 3 / 20;  // +-150 ms around the hint
constexpr double kMatch = 0.9;                     // the least correlation taken as a match

int64_t MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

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
  std::vector<int16_t> stereo;
  std::vector<Arrival> arrivals;

 private:
  void Read() {
    std::vector<uint8_t> bytes;
    uint8_t buffer[1 << 14];
    for (;;) {
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      const int64_t now = MonotonicNs();
      bytes.insert(bytes.end(), buffer, buffer + n);
      arrivals.push_back({static_cast<int64_t>(bytes.size() / 4), now});
    }
    stereo.resize(bytes.size() / 2);
    std::memcpy(stereo.data(), bytes.data(), stereo.size() * 2);
  }
  pid_t pid_ = 0;
  int fd_ = -1;
  std::thread reader_;
};

// The samples of a 16-bit stereo WAV file, mixed to mono.
std::vector<float> WavMono(const bench::fs::path& path) {
  const std::string data = ReadFile(path);
  std::vector<float> mono;
  size_t at = 12;
  while (at + 8 <= data.size()) {
    uint32_t size = 0;
    std::memcpy(&size, data.data() + at + 4, 4);
    if (data.compare(at, 4, "data") == 0) {
      size = static_cast<uint32_t>(std::min<size_t>(size, data.size() - at - 8));
      const size_t frames = size / 4;
      mono.resize(frames);
      for (size_t i = 0; i < frames; ++i) {
        int16_t lr[2];
        std::memcpy(lr, data.data() + at + 8 + 4 * i, 4);
        mono[i] = static_cast<float>(lr[0]) + static_cast<float>(lr[1]);
      }
      break;
    }
    at += 8 + size + (size & 1);
  }
  return mono;
}

std::vector<float> Decimated(const std::vector<float>& x) {
  std::vector<float> d(x.size() / kDecimate);
  for (size_t i = 0; i < d.size(); ++i) {
    float s = 0;
    for (int k = 0; k < kDecimate; ++k) s += x[i * kDecimate + static_cast<size_t>(k)];
    d[i] = s;
  }
  return d;
}

// The normalized correlation of `a` (n samples) with `b` from `from`.
double Correlation(const float* a, const float* b, int64_t n) {
  double ab = 0, aa = 0, bb = 0;
  for (int64_t i = 0; i < n; ++i) {
    ab += static_cast<double>(a[i]) * b[i];
    aa += static_cast<double>(a[i]) * a[i];
    bb += static_cast<double>(b[i]) * b[i];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

struct Shown {
  int64_t machine_ns, mono_ns;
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
void Measure(const std::vector<float>& wav, const MonitorRecorder& rec, const std::vector<Shown>& shown, Figures* f) {
  const int64_t frames = static_cast<int64_t>(rec.stereo.size() / 2);
  std::vector<float> mono(static_cast<size_t>(frames));
  for (int64_t i = 0; i < frames; ++i)
    mono[static_cast<size_t>(i)] = static_cast<float>(rec.stereo[2 * static_cast<size_t>(i)]) +
                                   static_cast<float>(rec.stereo[2 * static_cast<size_t>(i) + 1]);
  // When each recorded sample left the sink: per second of the recording,
  // the least of (stamp - index / rate) over it and the seconds beside it.
  const int64_t seconds = frames / kRate + 1;
  std::vector<double> least(static_cast<size_t>(seconds), 1e300);
  for (const auto& a : rec.arrivals) {
    const int64_t s = std::min<int64_t>(a.frames / kRate, seconds - 1);
    least[static_cast<size_t>(s)] = std::min(least[static_cast<size_t>(s)],
                                             static_cast<double>(a.ns) - static_cast<double>(a.frames) * kNsPerFrame);
  }
  auto left_sink = [&](int64_t i) {
    const int64_t s = std::clamp<int64_t>(i / kRate, 0, seconds - 1);
    double c = least[static_cast<size_t>(s)];
    if (s > 0) c = std::min(c, least[static_cast<size_t>(s - 1)]);
    if (s + 1 < seconds) c = std::min(c, least[static_cast<size_t>(s + 1)]);
    return c + static_cast<double>(i) * kNsPerFrame;
  };
  const std::vector<float> wav_d = Decimated(wav), mono_d = Decimated(mono);
  std::vector<double> offsets;
  struct Sum {
    double offset = 0, lag = 0;
    int n = 0;
  };
  std::map<int, Sum> along;
  int64_t first_lag = -1;
  const int64_t start_ns = shown.empty() ? 0 : shown.front().mono_ns;
  for (int64_t j0 = 0; j0 + kWindowFrames <= frames; j0 += kWindowFrames) {
    const int64_t jc = j0 + kWindowFrames / 2;
    // Silence matches nothing.
    double energy = 0;
    for (int64_t i = j0; i < j0 + kWindowFrames; ++i)
      energy += static_cast<double>(mono[static_cast<size_t>(i)]) * mono[static_cast<size_t>(i)];
    if (std::sqrt(energy / kWindowFrames) < 300) continue;
    // The picture on screen when the window's middle left the sink.
    const double h = left_sink(jc);
    auto after = std::upper_bound(shown.begin(), shown.end(), h,
                                  [](double t, const Shown& s) { return t < static_cast<double>(s.mono_ns); });
    if (after == shown.begin()) continue;
    const Shown& on = *(after - 1);
    if (h - static_cast<double>(on.mono_ns) > 100e6) continue;  // no frame for 100 ms: a pause, the text
    ++f->windows;
    const double machine_ns = static_cast<double>(on.machine_ns) + (h - static_cast<double>(on.mono_ns));
    const int64_t hint = static_cast<int64_t>(machine_ns / kNsPerFrame) - jc;  // wav index - recorded index
    // Coarse, at 8 kHz.
    const int64_t n_d = kWindowFrames / kDecimate, j0_d = j0 / kDecimate;
    double best = -1;
    int64_t best_lag = 0;
    for (int64_t lag = (hint - kSearchFrames) / kDecimate; lag <= (hint + kSearchFrames) / kDecimate; ++lag) {
      const int64_t from = j0_d + lag;
      if (from < 0 || from + n_d > static_cast<int64_t>(wav_d.size())) continue;
      const double c = Correlation(&mono_d[static_cast<size_t>(j0_d)], &wav_d[static_cast<size_t>(from)], n_d);
      if (c > best) {
        best = c;
        best_lag = lag * kDecimate;
      }
    }
    // Fine, at 48 kHz.
    double fine = -1;
    int64_t lag_found = best_lag;
    for (int64_t lag = best_lag - kDecimate; lag <= best_lag + kDecimate; ++lag) {
      const int64_t from = j0 + lag;
      if (from < 0 || from + kWindowFrames > static_cast<int64_t>(wav.size())) continue;
      const double c = Correlation(&mono[static_cast<size_t>(j0)], &wav[static_cast<size_t>(from)], kWindowFrames);
      if (c > fine) {
        fine = c;
        lag_found = lag;
      }
    }
    if (fine < kMatch) continue;
    ++f->matched;
    if (first_lag < 0) first_lag = lag_found;
    // The frames whose retrace's sound is in this window, shown near it.
    const double m_lo = static_cast<double>(j0 + lag_found) * kNsPerFrame;
    const double m_hi = static_cast<double>(j0 + lag_found + kWindowFrames) * kNsPerFrame;
    for (const Shown& s : shown) {
      if (std::abs(static_cast<double>(s.mono_ns) - h) > 1e9) continue;
      const double m = static_cast<double>(s.machine_ns);
      if (m < m_lo || m >= m_hi) continue;
      const int64_t j = static_cast<int64_t>(std::llround(m / kNsPerFrame)) - lag_found;
      const double offset_ms = (left_sink(j) - static_cast<double>(s.mono_ns)) / 1e6;
      offsets.push_back(offset_ms);
      Sum& step = along[static_cast<int>((static_cast<double>(s.mono_ns - start_ns)) / 5e9)];
      step.offset += offset_ms;
      step.lag += static_cast<double>(lag_found - first_lag) * kNsPerFrame / 1e6;
      ++step.n;
    }
  }
  f->presented = shown.size();
  f->measured = offsets.size();
  if (offsets.empty()) return;
  double sum = 0;
  f->min_ms = f->max_ms = offsets.front();
  for (double o : offsets) {
    sum += o;
    f->min_ms = std::min(f->min_ms, o);
    f->max_ms = std::max(f->max_ms, o);
  }
  f->mean_ms = sum / static_cast<double>(offsets.size());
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

std::vector<Shown> ReadPresented(const bench::fs::path& path) {
  std::vector<Shown> shown;
  std::istringstream lines(ReadFile(path));
  std::string line;
  while (std::getline(lines, line)) {
    long long retrace = 0, machine = 0, mono = 0;
    if (std::sscanf(line.c_str(), "%lld %lld %lld", &retrace, &machine, &mono) == 3) shown.push_back({machine, mono});
  }
  return shown;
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
  const bench::ProcessTime reference = bench::RunProcess({orb, "--headless", "--music", "--wav", wav.string()});
  (void)reference;
  const std::vector<float> show = WavMono(wav);
  MonitorRecorder rec(server);
  usleep(300'000);
  pid_t pid = bench::Spawn(
      {orb, "--music", "--window", "--stats"},
      {"DISPLAY=" + display.Display(), "SDL_AUDIODRIVER=pulseaudio", server.Env(), "ORB_PRESENT_LOG=" + log.string()},
      err.string());
  bench::fs::current_path(cwd);
  if (show.empty() || !rec.Started() || !pid) {
    f.error = show.empty() ? "no reference WAV" : !pid ? "cannot start " + orb : "parec did not start";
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
  const std::vector<Shown> shown = ReadPresented(log);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || shown.empty()) {
    f.error = "orb failed or presented nothing: " + text.substr(0, 300);
    return f;
  }
  Measure(show, rec, shown, &f);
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
    const char* what = keys ? "with Pause held 3 s and two seeks" : "the whole show";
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
