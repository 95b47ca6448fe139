/*
 * Measures how far recorded sound lags logged pictures by finding each half-second window of the
 * recording in the show's own sound. Record captures the sink's monitor, WriteRecording stores it
 * as two files and ReadRecording loads them back. ReadWavMono and ReadPresentLog load the other
 * inputs, and Measure joins all three, while Stretches needs only the log. Measure needs the log
 * in rising order of mono_ns, because it searches it by halves. No state is kept between calls.
 */
#include "tools/avsync/sync_measure.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace avsync {

namespace {

// About 20833.33 ns. Cutting it to a whole number would lose a third of a nanosecond a frame, 16
// us for each second of recording.
constexpr double kNsPerFrame = 1e9 / kRate;
constexpr int kDecimate = 6;                       // 8 kHz for the coarse search
// 24000 frames, a multiple of kDecimate, so every window starts on a whole decimated sample.
constexpr int64_t kWindowFrames = kRate / 2;       // 0.5 s
constexpr int64_t kSearchFrames = kRate * 3 / 20;  // +-150 ms around the hint
constexpr double kMatch = 0.9;                     // the least correlation taken as a match
// Measure compares this with left plus right, not halved: two equal channels reach it at an RMS of
// 150 each.
constexpr double kSilence = 300;                   // the least RMS of a window with sound (mono, 16-bit scale)
// A picture measured with a window is shown within this of the window's
// middle leaving the sink: a picture further off belongs to the other side
// of a pause or a seek that the window straddles.
constexpr double kNearNs = 400e6;

// Setting the wall clock does not move this clock, and the log's mono_ns uses it too, so the two
// can be subtracted.
int64_t MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): what is read, then why it was not
bool ReadFile(const std::string& path, std::string* bytes, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  // An empty file is no error: nothing is inserted, and the result is true with empty bytes.
  std::stringstream text;
  text << in.rdbuf();
  *bytes = text.str();
  return true;
}

// Adds up each group of six samples, a crude low-pass, and drops an incomplete last group. The
// sums are not divided, since Correlation cancels the scale.
std::vector<float> Decimated(const std::vector<float>& x) {
  std::vector<float> d(x.size() / kDecimate);
  for (size_t i = 0; i < d.size(); ++i) {
    float s = 0;
    for (int k = 0; k < kDecimate; ++k) s += x[i * kDecimate + static_cast<size_t>(k)];
    d[i] = s;
  }
  return d;
}

// The normalized correlation of `a` with `b`, n samples each.
double Correlation(const float* a, const float* b, int64_t n) {
  double ab = 0, aa = 0, bb = 0;
  for (int64_t i = 0; i < n; ++i) {
    ab += static_cast<double>(a[i]) * b[i];
    aa += static_cast<double>(a[i]) * a[i];
    bb += static_cast<double>(b[i]) * b[i];
  }
  // An all-zero input has no direction to compare, so it gives 0 instead of a division by zero.
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

}  // namespace

Measurement Measure(const std::vector<float>& wav, const Recording& rec, const std::vector<Presented>& shown) {
  Measurement f;
  const int64_t frames = static_cast<int64_t>(rec.stereo.size() / 2);
  if (frames == 0 || shown.empty()) return f;
  std::vector<float> mono(static_cast<size_t>(frames));
  for (int64_t i = 0; i < frames; ++i)
    mono[static_cast<size_t>(i)] = static_cast<float>(rec.stereo[2 * static_cast<size_t>(i)]) +
                                   static_cast<float>(rec.stereo[2 * static_cast<size_t>(i) + 1]);
  // When each recorded sample left the sink: per second of the recording,
  // the least of (stamp - index / rate) over it and the seconds beside it.
  const int64_t seconds = frames / kRate + 1;
  // 1e300 marks a second without arrivals. If its neighbours have none either, a window's middle
  // there gets a huge time and fails the 100 ms test below.
  std::vector<double> least(static_cast<size_t>(seconds), 1e300);
  for (const auto& a : rec.arrivals) {
    // The stamps can come from a file of their own and count past the samples; such ones go to the
    // last second.
    const int64_t s = std::min<int64_t>(a.frames / kRate, seconds - 1);
    // Delays only make a stamp later, so the least value is the least delayed. 48000 frames
    // stamped at 5.000 s give 4.000 s, 52800 at 5.130 s give 4.030 s; the first wins, and frame
    // 24000 left at 4.500 s.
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
  // Windows do not overlap, and a tail shorter than half a second is not measured.
  for (int64_t j0 = 0; j0 + kWindowFrames <= frames; j0 += kWindowFrames) {
    const int64_t jc = j0 + kWindowFrames / 2;
    // Silence matches nothing.
    double energy = 0;
    for (int64_t i = j0; i < j0 + kWindowFrames; ++i)
      energy += static_cast<double>(mono[static_cast<size_t>(i)]) * mono[static_cast<size_t>(i)];
    if (std::sqrt(energy / kWindowFrames) < kSilence) continue;
    // The picture on screen when the window's middle left the sink.
    const double h = left_sink(jc);
    // Finds the first picture presented after h, so the one before it is on screen. At begin() the
    // sound left before any picture was presented.
    auto after = std::upper_bound(shown.begin(), shown.end(), h,
                                  [](double t, const Presented& s) { return t < static_cast<double>(s.mono_ns); });
    if (after == shown.begin()) continue;
    const Presented& on = *(after - 1);
    if (h - static_cast<double>(on.mono_ns) > 100e6) continue;  // no picture for 100 ms: a pause, the text
    // Counted only past the tests for sound and picture, so silence and pauses do not lower the
    // share of matches.
    ++f.windows;
    const double machine_ns = static_cast<double>(on.machine_ns) + (h - static_cast<double>(on.mono_ns));
    // With jc = 60000 and a machine time of 2 s (WAV index 96000) the hint is about 36000, and
    // lags from about 28800 to 43200 are searched.
    const int64_t hint = static_cast<int64_t>(machine_ns / kNsPerFrame) - jc;  // wav index - recorded index
    // Coarse, at 8 kHz.
    const int64_t n_d = kWindowFrames / kDecimate, j0_d = j0 / kDecimate;
    double best = -1;
    int64_t best_lag = 0;
    // Steps of six frames over a sixth of the samples cost about a 36th of a full search.
    for (int64_t lag = (hint - kSearchFrames) / kDecimate; lag <= (hint + kSearchFrames) / kDecimate; ++lag) {
      const int64_t from = j0_d + lag;
      // A lag that puts part of the window outside the WAV is left out, not compared in part.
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
    // The coarse peak is known only to a step of six, so one step to each side is tried at full
    // rate.
    for (int64_t lag = best_lag - kDecimate; lag <= best_lag + kDecimate; ++lag) {
      const int64_t from = j0 + lag;
      if (from < 0 || from + kWindowFrames > static_cast<int64_t>(wav.size())) continue;
      const double c = Correlation(&mono[static_cast<size_t>(j0)], &wav[static_cast<size_t>(from)], kWindowFrames);
      if (c > fine) {
        fine = c;
        lag_found = lag;
      }
    }
    // A window for which no lag fitted still has -1 here and is dropped too.
    if (fine < kMatch) continue;
    ++f.matched;
    // The pictures whose retrace's sound is in this window, shown near it.
    const double m_lo = static_cast<double>(j0 + lag_found) * kNsPerFrame;
    const double m_hi = static_cast<double>(j0 + lag_found + kWindowFrames) * kNsPerFrame;
    for (size_t k = 0; k < shown.size(); ++k) {
      const Presented& s = shown[k];
      if (std::abs(static_cast<double>(s.mono_ns) - h) > kNearNs) continue;
      const double m = static_cast<double>(s.machine_ns);
      // The end is excluded, so neighbouring windows with the same lag do not both take a picture
      // on their border.
      if (m < m_lo || m >= m_hi) continue;
      // Goes from machine time to WAV index to recorded index. At lag 36100 a retrace at 2 s is
      // recorded frame 59900; if that left at 12.050 s and the picture was presented at 12.000 s,
      // the offset is 50 ms.
      const int64_t j = static_cast<int64_t>(std::llround(m / kNsPerFrame)) - lag_found;
      f.offsets.push_back({k, (left_sink(j) - static_cast<double>(s.mono_ns)) / 1e6, lag_found});
    }
  }
  // Windows whose lags differ can both hold one picture, so an index may occur twice, in no set
  // order.
  std::sort(f.offsets.begin(), f.offsets.end(),
            [](const Offset& a, const Offset& b) { return a.presented < b.presented; });
  return f;
}

std::vector<int> Stretches(const std::vector<Presented>& log) {
  std::vector<int> stretch(log.size(), 0);
  for (size_t k = 1; k < log.size(); ++k) {
    const int64_t machine = log[k].machine_ns - log[k - 1].machine_ns;
    const int64_t host = log[k].mono_ns - log[k - 1].mono_ns;
    // A pause advances only the host and a seek jumps the machine, so either sign counts. Steps of
    // 14 ms and 2000 ms start a new stretch; a stall of 500 ms in both does not.
    stretch[k] = stretch[k - 1] + (std::llabs(machine - host) > 250'000'000 ? 1 : 0);
  }
  return stretch;
}

// The format chunk is skipped like any other, so the caller must supply 16-bit stereo at kRate.
bool ReadWavMono(const std::string& path, std::vector<float>* mono, std::string* error) {
  std::string data;
  if (!ReadFile(path, &data, error)) return false;
  mono->clear();
  // The chunks start after the 12 bytes of "RIFF", size and "WAVE".
  size_t at = 12;
  while (at + 8 <= data.size()) {
    uint32_t size = 0;
    std::memcpy(&size, data.data() + at + 4, 4);
    if (data.compare(at, 4, "data") == 0) {
      // A cut-off file can announce more data than it holds; what is there is used.
      size = static_cast<uint32_t>(std::min<size_t>(size, data.size() - at - 8));
      const size_t frames = size / 4;
      mono->resize(frames);
      for (size_t i = 0; i < frames; ++i) {
        int16_t lr[2];
        std::memcpy(lr, data.data() + at + 8 + 4 * i, 4);
        (*mono)[i] = static_cast<float>(lr[0]) + static_cast<float>(lr[1]);
      }
      return true;
    }
    // Chunks are padded to even length: a size of 5 advances by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  *error = path + ": no sound in it (not a WAV file?)";
  return false;
}

bool ReadPresentLog(const std::string& path, std::vector<Presented>* log, std::string* error) {
  std::string text;
  if (!ReadFile(path, &text, error)) return false;
  log->clear();
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    long long retrace = 0, machine = 0, mono = 0, late = 0;
    // Lines without four leading numbers are dropped silently, so Offset::presented counts
    // accepted entries, not lines of the file.
    if (std::sscanf(line.c_str(), "%lld %lld %lld %lld", &retrace, &machine, &mono, &late) == 4)
      log->push_back({retrace, machine, mono, late});
  }
  return true;
}

bool ReadRecording(const std::string& raw_path, const std::string& stamps_path, Recording* rec, std::string* error) {
  std::string raw, stamps;
  if (!ReadFile(raw_path, &raw, error) || !ReadFile(stamps_path, &stamps, error)) return false;
  // Dividing first rounds down to whole frames: 10 bytes give 2 frames, 4 samples.
  rec->stereo.resize(raw.size() / 4 * 2);
  std::memcpy(rec->stereo.data(), raw.data(), rec->stereo.size() * 2);
  rec->arrivals.clear();
  std::istringstream lines(stamps);
  long long frames = 0, ns = 0;
  while (lines >> frames >> ns) rec->arrivals.push_back({frames, ns});
  return true;
}

// Appends to arrivals but replaces stereo, so rec must come in empty. A read error ends the
// recording like end of file and keeps what came.
void Record(int fd, Recording* rec) {
  std::vector<uint8_t> bytes;
  uint8_t buffer[1 << 14];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Stamped before the insert, whose reallocation could otherwise delay the stamp.
    const int64_t now = MonotonicNs();
    bytes.insert(bytes.end(), buffer, buffer + n);
    // A read may end inside a frame; only complete frames count, and the rest joins the next read.
    rec->arrivals.push_back({static_cast<int64_t>(bytes.size() / 4), now});
  }
  rec->stereo.resize(bytes.size() / 4 * 2);
  std::memcpy(rec->stereo.data(), bytes.data(), rec->stereo.size() * 2);
}

bool WriteRecording(const Recording& rec, const std::string& raw_path, const std::string& stamps_path,
                    std::string* error) {
  std::FILE* raw = std::fopen(raw_path.c_str(), "wb");
  std::FILE* stamps = raw ? std::fopen(stamps_path.c_str(), "w") : nullptr;
  bool ok = raw && stamps;
  if (ok) ok = std::fwrite(rec.stereo.data(), 2, rec.stereo.size(), raw) == rec.stereo.size();
  for (size_t i = 0; ok && i < rec.arrivals.size(); ++i)
    ok = std::fprintf(stamps, "%lld %lld\n", static_cast<long long>(rec.arrivals[i].frames),
                      static_cast<long long>(rec.arrivals[i].ns)) > 0;
  if (!ok) *error = (raw ? stamps_path : raw_path) + ": " + std::strerror(errno);
  // Buffered data may reach the disk only at fclose, so its failure counts too. Both files are
  // closed after an earlier error, and that error's text is kept.
  if (raw && std::fclose(raw) != 0 && ok) ok = false, *error = raw_path + ": " + std::strerror(errno);
  if (stamps && std::fclose(stamps) != 0 && ok) ok = false, *error = stamps_path + ": " + std::strerror(errno);
  return ok;
}

}  // namespace avsync
