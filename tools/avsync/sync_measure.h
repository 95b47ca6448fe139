// How far the sound heard is from the pictures shown, from what was logged
// while a window played the show on a sound server: the sink's monitor
// recorded with the time each read of it came (CLOCK_MONOTONIC), the
// window's presentation log (ORB_PRESENT_LOG: each picture's retrace, the
// machine time it began at, the CLOCK_MONOTONIC time it was presented, how
// late it went), and the show's sound as `orb --headless --music --wav`
// makes it, whose sample n is machine time n / 48 kHz.
//
// The sink is timed by the same clock at exactly 48 kHz, so the earliest
// arrivals (the lower envelope of stamp minus sample index, over a second
// and the seconds beside it) give the time each sample left it. In
// half-second windows along the recording the normalized cross-correlation
// with the WAV (coarse at 8 kHz within +-150 ms of where the pictures then
// shown put it, then to the sample) finds which of the show's samples were
// heard. A picture's offset is the time its retrace's sound left the sink
// minus the time it was presented: positive when the sound comes late.
// Nothing here depends on how fast the machine ran: every time is one the
// programs logged as things happened.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace avsync {

constexpr int kRate = 48000;

// The sink's monitor as recorded: 16-bit stereo at kRate, and after each
// read the frames recorded by then and the time it came.
struct Recording {
  struct Arrival {
    int64_t frames;
    int64_t ns;  // CLOCK_MONOTONIC
  };
  std::vector<int16_t> stereo;
  std::vector<Arrival> arrivals;
};

// A line of the presentation log.
struct Presented {
  int64_t retrace = 0;
  int64_t machine_ns = 0;  // when its retrace began, machine time
  int64_t mono_ns = 0;     // when it was presented, CLOCK_MONOTONIC
  int64_t late_ns = 0;     // after it was due (< 0: before)
};

struct Offset {
  size_t presented;  // index in the log
  double ms;         // sound minus picture
  int64_t lag;       // the show's sample heard minus the recording's, where it was measured
};

struct Measurement {
  size_t windows = 0;  // of 0.5 s of the recording, with sound and pictures then
  size_t matched = 0;  // found in the show's sound
  std::vector<Offset> offsets;
};

Measurement Measure(const std::vector<float>& show, const Recording& recording, const std::vector<Presented>& log);

// The run's stretches between a seek or a pause: for each picture of the
// log, the number of its stretch (a new one where the machine's time and
// the host's moved apart by more than a quarter second from one picture to
// the next).
std::vector<int> Stretches(const std::vector<Presented>& log);

// Files. Each gives false with the reason when it cannot be read.
// A 16-bit stereo WAV, mixed to mono.
bool ReadWavMono(const std::string& path, std::vector<float>* mono, std::string* error);
// ORB_PRESENT_LOG's lines.
bool ReadPresentLog(const std::string& path, std::vector<Presented>* log, std::string* error);
// What Record wrote.
bool ReadRecording(const std::string& raw_path, const std::string& stamps_path, Recording* recording,
                   std::string* error);

// Reads `fd` (the raw monitor, from parec) to its end, stamping each read.
void Record(int fd, Recording* recording);
// Writes the samples to `raw_path` and the stamps to `stamps_path` (a line
// "frames ns" a read).
bool WriteRecording(const Recording& recording, const std::string& raw_path, const std::string& stamps_path,
                    std::string* error);

}  // namespace avsync
