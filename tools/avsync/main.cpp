// avsync_probe: the sound heard against the pictures shown (sync_measure.h).
//   avsync_probe record RAW STAMPS
//     reads the raw monitor (s16le, stereo, 48 kHz: parec --raw) from
//     standard input to its end, and writes it to RAW and the time of each
//     read to STAMPS.
//   avsync_probe measure WAV RAW STAMPS LOG [ON_TIME_MS]
//     the offsets of the pictures in LOG (ORB_PRESENT_LOG), the show's sound
//     in WAV (--headless --music --wav), stretch by stretch (a pause or a
//     seek begins a new one). Pictures presented more than ON_TIME_MS (5)
//     after they were due, or before it (the first after a seek), are
//     counted apart: how late a picture goes is the host's speed, not its
//     sync, and their offsets are shown on their own line.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/avsync/sync_measure.h"

namespace {

struct Summary {
  size_t n = 0;
  double sum = 0, lo = 0, hi = 0;
  void Add(double v) {
    lo = n == 0 ? v : std::min(lo, v);
    hi = n == 0 ? v : std::max(hi, v);
    sum += v;
    ++n;
  }
  std::string Text() const {
    if (n == 0) return "no offset";
    char text[128];
    std::snprintf(text, sizeof text, "offset mean %+.1f ms, from %+.1f to %+.1f ms", sum / static_cast<double>(n), lo,
                  hi);
    return text;
  }
};

int Measure(int argc, char** argv) {
  if (argc < 6) return 2;
  const double on_time_ms = argc > 6 ? std::atof(argv[6]) : 5;
  std::string error;
  std::vector<float> show;
  avsync::Recording rec;
  std::vector<avsync::Presented> log;
  if (!avsync::ReadWavMono(argv[2], &show, &error) || !avsync::ReadRecording(argv[3], argv[4], &rec, &error) ||
      !avsync::ReadPresentLog(argv[5], &log, &error)) {
    std::fprintf(stderr, "avsync_probe: %s\n", error.c_str());
    return 1;
  }
  const avsync::Measurement m = avsync::Measure(show, rec, log);
  const std::vector<int> stretch = avsync::Stretches(log);
  const int stretches = log.empty() ? 0 : stretch.back() + 1;
  std::printf("avsync: %zu pictures presented in %d stretches; %zu windows of 0.5 s with sound, %zu matched\n",
              log.size(), stretches, m.windows, m.matched);
  std::vector<Summary> judged(static_cast<size_t>(stretches)), apart(static_cast<size_t>(stretches));
  std::vector<size_t> pictures(static_cast<size_t>(stretches));
  for (int s : stretch) ++pictures[static_cast<size_t>(s)];
  Summary all, all_apart;
  for (const avsync::Offset& o : m.offsets) {
    const avsync::Presented& p = log[o.presented];
    const bool on_time = p.late_ns >= 0 && static_cast<double>(p.late_ns) <= on_time_ms * 1e6;
    (on_time ? judged : apart)[static_cast<size_t>(stretch[o.presented])].Add(o.ms);
    (on_time ? all : all_apart).Add(o.ms);
  }
  for (int s = 0; s < stretches; ++s) {
    const auto i = static_cast<size_t>(s);
    std::printf("avsync: stretch %d: %zu pictures, %zu measured on time: %s; %zu off time: %s\n", s, pictures[i],
                judged[i].n, judged[i].Text().c_str(), apart[i].n, apart[i].Text().c_str());
  }
  std::printf("avsync: all: %zu measured on time: %s; %zu off time: %s\n", all.n, all.Text().c_str(), all_apart.n,
              all_apart.Text().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "record" && argc == 4) {
    avsync::Recording rec;
    avsync::Record(0, &rec);
    std::string error;
    if (avsync::WriteRecording(rec, argv[2], argv[3], &error)) return 0;
    std::fprintf(stderr, "avsync_probe: %s\n", error.c_str());
    return 1;
  }
  if (command == "measure" && argc >= 6) return Measure(argc, argv);
  std::fprintf(stderr,
               "usage: avsync_probe record RAW STAMPS <monitor.raw\n"
               "       avsync_probe measure WAV RAW STAMPS PRESENT_LOG [ON_TIME_MS]\n");
  return 2;
}
