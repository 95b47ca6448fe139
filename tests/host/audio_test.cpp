#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/audio_converter.h"
#include "host/audio/audio_device.h"
#include "host/audio/audio_resampler.h"
#include "host/audio/audio_wav.h"
#include "host/audio/device_volume.h"
#include "host/audio/gain_stereo.h"
#include "platform/machine.h"

namespace host {
namespace {

// The frequency of a tone from the rising zero crossings of one channel of
// interleaved stereo, over samples [from, to).
double ToneFrequency(const std::vector<int16_t>& stereo, int channel, size_t from, size_t to, double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    double a = stereo[2 * (i - 1) + channel], b = stereo[2 * i + channel];
    if (a < 0 && b >= 0) {
      double t = static_cast<double>(i - 1) + a / (a - b);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

int PeakOf(const std::vector<int16_t>& stereo, int channel, size_t from, size_t to) {
  int peak = 0;
  for (size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(static_cast<int>(stereo[2 * i + channel])));
  return peak;
}

// Feeds a 1 kHz sine at half scale on the left channel in uneven chunks.
void FeedSine(AudioConverter& conv, uint32_t rate, size_t frames, double& phase) {
  std::vector<float> buf;
  size_t sent = 0, chunk = 1;
  while (sent < frames) {
    size_t n = std::min(chunk, frames - sent);
    buf.assign(2 * n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
      buf[2 * i] = static_cast<float>(0.5 * std::sin(phase));
      phase += 2 * std::numbers::pi * 1000.0 / rate;
    }
    conv.Frames(buf.data(), n, rate);
    sent += n;
    chunk = chunk * 7 % 613 + 1;
  }
}

TEST(AudioConverter, ResamplesToTheOutputRateKeepingPitchAndLevel) {
  std::vector<int16_t> out;
  AudioConverter conv(48000, [&](const int16_t* s, size_t n) { out.insert(out.end(), s, s + 2 * n); });
  double phase = 0;
  FeedSine(conv, 30870, 30870, phase);  // one second at the card's 20-voice rate
  FeedSine(conv, 44100, 22050, phase);  // then half a second at 14 voices
  conv.Flush();
  const size_t frames = out.size() / 2;
  EXPECT_EQ(conv.FramesOut(), frames);
  EXPECT_EQ(frames, 48000u + 24000u);  // exactly the input's duration
  EXPECT_NEAR(ToneFrequency(out, 0, 2000, 46000, 48000), 1000, 0.02);
  EXPECT_NEAR(ToneFrequency(out, 0, 50000, 70000, 48000), 1000, 0.02);
  EXPECT_NEAR(PeakOf(out, 0, 2000, 46000), 16384, 200);
  EXPECT_LE(PeakOf(out, 1, 0, frames), 1);  // the right channel stays silent
}

// Level of the tone at frequency f in one channel, relative to full scale.
double ToneLevel(const std::vector<int16_t>& stereo, size_t from, size_t n, double f, double rate) {
  double re = 0, im = 0;
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    const double v = stereo[2 * (from + i)] / 32768.0 * w;
    re += v * std::cos(2 * std::numbers::pi * f * static_cast<double>(i) / rate);
    im -= v * std::sin(2 * std::numbers::pi * f * static_cast<double>(i) / rate);
  }
  return 4 * std::sqrt(re * re + im * im) / static_cast<double>(n);
}

TEST(AudioConverter, KeepsTheImagesOfTheCardRateOut) {
  // A 10 kHz tone at 30870 Hz has its first image at 20870 Hz; a resampler
  // that holds or joins samples lets it through.
  std::vector<float> in;
  for (int i = 0; i < 30870; ++i) {
    const float v = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 10000 * i / 30870.0));
    in.push_back(v);
    in.push_back(v);
  }
  std::vector<int16_t> out;
  AudioConverter conv(48000, [&](const int16_t* s, size_t n) { out.insert(out.end(), s, s + 2 * n); });
  for (size_t i = 0; i < 30870; i += 31) conv.Frames(&in[2 * i], std::min<size_t>(31, 30870 - i), 30870);
  conv.Flush();
  ASSERT_EQ(out.size(), 2u * 48000);
  EXPECT_NEAR(ToneLevel(out, 4000, 32768, 10000, 48000), 0.5, 0.005);
  EXPECT_LT(ToneLevel(out, 4000, 32768, 20870, 48000), 0.5 * 1e-4);  // below -80 dB
}

TEST(AudioConverter, LevelsBeyondFullScaleClip) {
  std::vector<int16_t> out;
  AudioConverter conv(44100, [&](const int16_t* s, size_t n) { out.insert(out.end(), s, s + 2 * n); });
  std::vector<float> in;
  for (int i = 0; i < 4410; ++i) {
    in.push_back(1.7f);
    in.push_back(-2.5f);
  }
  conv.Frames(in.data(), 4410, 44100);
  conv.Flush();
  ASSERT_GT(out.size(), 4000u);
  for (size_t i = 200; i < 4000; ++i) {
    EXPECT_EQ(out[2 * i], 32767) << i;
    EXPECT_EQ(out[2 * i + 1], -32768) << i;
  }
}

std::vector<float> Noise(size_t frames);

// On its worker thread the converter gives the caller's output, frame for
// frame and in order, across changes of rate and flushes, with more input
// than its queue holds; the output runs on the worker.
TEST(AudioConverter, AWorkerThreadGivesTheSameOutputInOrder) {
  const std::vector<float> noise = Noise(3 * 44100);
  struct Segment {
    uint32_t rate;
    size_t frames;
    bool flush;
  };
  const Segment segments[] = {
      {30870, 3 * 30870, false}, {44100, 44100 + 17, true}, {30870, 999, false}, {19293, 2 * 19293, true}};
  auto convert = [&](ConverterThread thread, bool* on_caller) {
    std::vector<int16_t> out;
    const std::thread::id caller = std::this_thread::get_id();
    AudioConverter conv(
        48000,
        [&](const int16_t* s, size_t n) {
          *on_caller = *on_caller || std::this_thread::get_id() == caller;
          out.insert(out.end(), s, s + 2 * n);
        },
        ResamplerMode::kOffline, ResamplerQuality::kSixteenBit, thread);
    for (const Segment& seg : segments) {
      for (size_t i = 0, len = 1; i < seg.frames; i += len, len = len * 7 % 613 + 1)
        conv.Frames(&noise[2 * i], std::min(len, seg.frames - i), seg.rate);
      if (seg.flush) conv.Flush();
    }
    conv.Flush();
    EXPECT_EQ(conv.FramesOut(), out.size() / 2);
    return out;
  };
  bool caller_on_caller = false, worker_on_caller = false;
  const std::vector<int16_t> direct = convert(ConverterThread::kCaller, &caller_on_caller);
  const std::vector<int16_t> worker = convert(ConverterThread::kWorker, &worker_on_caller);
  EXPECT_TRUE(caller_on_caller);
  EXPECT_FALSE(worker_on_caller);
  ASSERT_GT(direct.size(), 2u * 48000 * 6);
  EXPECT_TRUE(direct == worker);
}

// A write that fails on the worker is seen by the caller through
// WavWriter::Failed(), and what the output throws comes back from Flush().
// However the two threads are scheduled, the caller sees the failure within
// 15 blocks of 8379 frames (2.85 s): the writer's buffer (65525 frames at
// 48 kHz) fills in the eighth, and a full queue holds the caller at most
// seven blocks ahead of the one the worker converts (six queued, one it is
// queueing). A 16th would pass 3 s.
TEST(AudioConverter, AWorkerThreadsFailuresReachTheCaller) {
  WavWriter wav;
  std::string error;
  ASSERT_TRUE(wav.Open("/dev/full", 48000, &error)) << error;
  AudioConverter conv(
      48000, [&](const int16_t* s, size_t n) { wav.Write(s, n); }, ResamplerMode::kOffline,
      ResamplerQuality::kSixteenBit, ConverterThread::kWorker);
  const std::vector<float> noise = Noise(441);
  size_t fed = 0;
  // The caller goes on until it sees the failure, as modplay's loop does
  // (10 s of sound ends a run where it never comes).
  while (!wav.Failed() && fed < 10 * 44100) {
    conv.Frames(noise.data(), 441, 44100);
    fed += 441;
  }
  EXPECT_TRUE(wav.Failed());
  EXPECT_LT(fed, 3u * 44100);
  EXPECT_NE(wav.Error().find("No space left on device"), std::string::npos) << wav.Error();
  conv.Flush();

  AudioConverter throwing(
      48000, [](const int16_t*, size_t) { throw std::runtime_error("output gone"); }, ResamplerMode::kOffline,
      ResamplerQuality::kSixteenBit, ConverterThread::kWorker);
  throwing.Frames(noise.data(), 441, 44100);
  EXPECT_THROW(throwing.Flush(), std::runtime_error);
}

struct RatePair {
  uint32_t in, out;
};

// Output frames whose time falls within n input frames.
int64_t ExactFrames(int64_t n, const RatePair& r) { return (n * r.out + r.in - 1) / r.in; }

// The time (in output frames) of a band-limited pulse in the left channel of
// interleaved output: the centroid of its energy within +-64 frames of the
// loudest frame, which for a symmetric pulse is its centre.
double PulseTime(const std::vector<float>& out, size_t from, size_t to) {
  size_t peak = from;
  for (size_t k = from; k < to; ++k)
    if (std::abs(out[2 * k]) > std::abs(out[2 * peak])) peak = k;
  double sum = 0, moment = 0;
  for (size_t k = peak - 64; k <= peak + 64; ++k) {
    const double e = static_cast<double>(out[2 * k]) * out[2 * k];
    sum += e;
    moment += e * static_cast<double>(k);
  }
  return moment / sum;
}

constexpr ResamplerMode kModes[] = {ResamplerMode::kLive, ResamplerMode::kOffline};

std::string ModeName(ResamplerMode mode) { return mode == ResamplerMode::kLive ? "live" : "offline"; }

// The 16-bit quality raising the rate runs two stages (soxr doubling it, then
// a polyphase filter): its clock and blocks are checked alike.
constexpr ResamplerQuality kQualities[] = {ResamplerQuality::kTwentyBit, ResamplerQuality::kSixteenBit};

std::string QualityName(ResamplerQuality quality) {
  return quality == ResamplerQuality::kTwentyBit ? "20-bit" : "16-bit";
}

// 90 seconds of clicks fed in 31-frame pieces, as the card delivers them:
// the output ends with exactly ceil(n * out / in) frames, and each click
// comes out at its input time (output frame i * out / in), at the start as
// at the end. Live, the output never falls more than 5 ms behind the input.
TEST(GainStereoStage, PassesFramesUntouchedOrScalesTheSideAndTheWhole) {
  struct Sink : platform::AudioSink {
    void Frames(const float* stereo, size_t frames, uint32_t) override {
      first = stereo;
      got.assign(stereo, stereo + 2 * frames);
    }
    const float* first = nullptr;
    std::vector<float> got;
  } sink;
  const std::vector<float> in = {1.0f, 0.0f, 0.5f, -0.5f};
  struct Case {
    double db;
    int percent;
    std::vector<float> want;
  } cases[] = {
      {0, 100, in},
      {0, 0, {0.5f, 0.5f, 0.0f, 0.0f}},
      {0, 50, {0.75f, 0.25f, 0.25f, -0.25f}},
      {20, 100, {10.0f, 0.0f, 5.0f, -5.0f}},
  };
  for (const Case& c : cases) {
    GainStereoStage stage(sink);
    stage.SetGainDb(c.db);
    stage.SetStereoPercent(c.percent);
    stage.Frames(in.data(), 2, 44100);
    ASSERT_EQ(sink.got.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(sink.got[i], c.want[i], 1e-5) << c.db << " dB " << c.percent << " %";
    // At 0 dB and 100 % the card's own frames go on.
    EXPECT_EQ(sink.first == in.data(), c.db == 0 && c.percent == 100);
    // The frames mixed in place are the stage's.
    std::vector<float> in_place = in;
    MixFrames(in_place.data(), 2, MakeStereoMix(c.db, c.percent), in_place.data());
    EXPECT_TRUE(in_place == sink.got) << c.db << " dB " << c.percent << " %";
  }
}

// Before a converter the stage leaves the mixing to it: the PCM is the
// same, bit for bit, as that of the stage's own pass before the converter,
// on the caller's thread and on a worker, through a change of gain and of
// separation midway and back to the frames untouched.
TEST(GainStereoStage, BeforeAConverterItsMixIsTheConvertersBitForBit) {
  std::vector<float> in(2 * 30000);
  uint32_t x = 7;
  for (float& v : in) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<float>(static_cast<int32_t>(x)) / 3e9f;
  }
  auto render = [&](bool on_converter, ConverterThread thread) {
    std::vector<int16_t> out;
    AudioConverter converter(
        48000, [&](const int16_t* s, size_t n) { out.insert(out.end(), s, s + 2 * n); }, ResamplerMode::kOffline,
        ResamplerQuality::kSixteenBit, thread);
    GainStereoStage on_sink(static_cast<platform::AudioSink&>(converter));
    GainStereoStage on_mixer(converter);
    GainStereoStage& stage = on_converter ? on_mixer : on_sink;
    const struct {
      double db;
      int percent;
    } settings[] = {{0, 70}, {-6, 70}, {3, 0}, {0, 100}};
    size_t at = 0;
    for (const auto& s : settings) {
      stage.SetGainDb(s.db);
      stage.SetStereoPercent(s.percent);
      for (size_t end = at + 7500; at < end; at += 30) stage.Frames(&in[2 * at], 30, 30870);
    }
    converter.Flush();
    return out;
  };
  const std::vector<int16_t> reference = render(false, ConverterThread::kCaller);
  ASSERT_GT(reference.size(), 2u * 46000);
  EXPECT_TRUE(render(true, ConverterThread::kCaller) == reference);
  EXPECT_TRUE(render(true, ConverterThread::kWorker) == reference);
}

TEST(StereoResampler, KeepsAnExactClockAlignedWithTheInputOverLongRuns) {
  for (const ResamplerQuality quality : kQualities)
    for (const ResamplerMode mode : kModes)
      for (const RatePair r : {RatePair{30870, 48000}, RatePair{19293, 48000}, RatePair{44100, 48000},
                               RatePair{36317, 48000}, RatePair{48000, 44100}, RatePair{44100, 44100}}) {
        // Live, the 16-bit quality is soxr alone, as the 20-bit one is.
        if (quality == ResamplerQuality::kSixteenBit && mode == ResamplerMode::kLive) continue;
        SCOPED_TRACE(QualityName(quality) + ", " + ModeName(mode) + ", " + std::to_string(r.in) + " Hz to " +
                     std::to_string(r.out) + " Hz");
        const int64_t n = 90 * static_cast<int64_t>(r.in) + 7;
        const std::vector<int64_t> clicks = {1000, n / 2 + 13, n - 700};
        StereoResampler resampler(r.in, r.out, mode, quality);
        std::vector<float> out, piece(62);
        int64_t max_lag = 0;
        for (int64_t at = 0; at < n; at += 31) {
          const int64_t len = std::min<int64_t>(31, n - at);
          std::fill(piece.begin(), piece.end(), 0.0f);
          for (int64_t c : clicks)
            if (c >= at && c < at + len) piece[static_cast<size_t>(2 * (c - at))] = 1.0f;
          resampler.Put(piece.data(), static_cast<size_t>(len), &out);
          max_lag = std::max(max_lag, ExactFrames(at + len, r) - static_cast<int64_t>(out.size() / 2));
        }
        if (mode == ResamplerMode::kLive) {
          EXPECT_LT(max_lag, r.out / 200);  // 5 ms
        }
        resampler.Finish(&out);
        EXPECT_EQ(static_cast<int64_t>(out.size() / 2), ExactFrames(n, r));
        for (int64_t c : clicks) {
          const double t = static_cast<double>(c) * r.out / r.in;
          EXPECT_NEAR(PulseTime(out, static_cast<size_t>(t) - 100, static_cast<size_t>(t) + 100), t, 1e-3) << c;
        }
      }
}

std::vector<float> Noise(size_t frames) {
  std::vector<float> v(2 * frames);
  uint32_t x = 12345;
  for (float& s : v) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<float>(static_cast<int32_t>(x)) / 4294967296.0f;
  }
  return v;
}

TEST(StereoResampler, OutputDoesNotDependOnHowTheInputIsSplit) {
  for (const ResamplerQuality quality : kQualities)
    for (const ResamplerMode mode : kModes) {
      SCOPED_TRACE(QualityName(quality) + ", " + ModeName(mode));
      const std::vector<float> in = Noise(20000);
      StereoResampler resampler(30870, 48000, mode, quality);
      std::vector<float> whole;
      resampler.Put(in.data(), 20000, &whole);
      resampler.Finish(&whole);
      ASSERT_EQ(whole.size(), 2u * 31099);  // ceil(20000 * 48000 / 30870)
      // The same resampler again after Finish(), one frame at a time, then in
      // uneven pieces of 1 to 31 frames.
      std::vector<float> single;
      for (size_t i = 0; i < 20000; ++i) resampler.Put(&in[2 * i], 1, &single);
      resampler.Finish(&single);
      EXPECT_EQ(single, whole);
      std::vector<float> uneven;
      for (size_t i = 0, len = 1; i < 20000; i += len, len = len % 31 + 1)
        resampler.Put(&in[2 * i], std::min<size_t>(len, 20000 - i), &uneven);
      resampler.Finish(&uneven);
      EXPECT_EQ(uneven, whole);
    }
}

// Both modes resample the same band-limited signal: they differ only by the
// rounding of their arithmetic.
TEST(StereoResampler, LiveAndOfflineGiveTheSameSound) {
  std::vector<float> in = Noise(30870);
  for (size_t i = 0; i < 30870; ++i) {  // mostly low-pass noise, so that the band is full
    in[2 * i] = 0.5f * in[2 * i] + (i ? 0.5f * in[2 * (i - 1)] : 0.0f);
  }
  std::vector<float> live, offline;
  StereoResampler a(30870, 48000, ResamplerMode::kLive), b(30870, 48000, ResamplerMode::kOffline);
  for (size_t i = 0; i < 30870; i += 31) {
    const size_t n = std::min<size_t>(31, 30870 - i);
    a.Put(&in[2 * i], n, &live);
    b.Put(&in[2 * i], n, &offline);
  }
  a.Finish(&live);
  b.Finish(&offline);
  ASSERT_EQ(live.size(), offline.size());
  float worst = 0;
  for (size_t i = 0; i < live.size(); ++i) worst = std::max(worst, std::abs(live[i] - offline[i]));
  EXPECT_LT(worst, 1e-5f);  // -100 dB of full scale: a third of a 16-bit step
}

// Level of the tone at frequency f in the left channel of interleaved
// float frames [from, from + n), relative to full scale.
double ToneLevelOf(const std::vector<float>& stereo, size_t from, size_t n, double f, double rate) {
  double re = 0, im = 0;
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    const double v = stereo[2 * (from + i)] * w;
    re += v * std::cos(2 * std::numbers::pi * f * static_cast<double>(i) / rate);
    im -= v * std::sin(2 * std::numbers::pi * f * static_cast<double>(i) / rate);
  }
  return 4 * std::sqrt(re * re + im * im) / static_cast<double>(n);
}

// Tones in the pass band keep their level (within 0.01 dB); their images
// (raising the rate) and aliases (lowering it) stay below -120 dB.
TEST(StereoResampler, PassesTheBandAndRejectsImagesAndAliases) {
  struct Case {
    RatePair rates;
    double tone;
    bool passes;      // else it lies above the output's Nyquist frequency
    double rejected;  // where its image or alias would be
  };
  for (const Case& c : {Case{{30870, 48000}, 1000, true, 29870}, Case{{30870, 48000}, 11000, true, 19870},
                        Case{{19293, 48000}, 7000, true, 12293}, Case{{48000, 44100}, 16000, true, 0},
                        Case{{48000, 44100}, 26000, false, 18100}}) {
    SCOPED_TRACE(std::to_string(c.rates.in) + " Hz to " + std::to_string(c.rates.out) + " Hz, " +
                 std::to_string(c.tone) + " Hz");
    const size_t n = c.rates.in;
    std::vector<float> in(2 * n);
    for (size_t i = 0; i < n; ++i)
      in[2 * i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * c.tone * static_cast<double>(i) / n));
    for (const ResamplerMode mode : kModes) {
      SCOPED_TRACE(ModeName(mode));
      StereoResampler resampler(c.rates.in, c.rates.out, mode);
      std::vector<float> out;
      resampler.Put(in.data(), n, &out);
      resampler.Finish(&out);
      if (c.passes) {
        EXPECT_NEAR(20 * std::log10(ToneLevelOf(out, 4000, 32768, c.tone, c.rates.out) / 0.5), 0, 0.01);
      }
      if (c.rejected > 0) {
        EXPECT_LT(ToneLevelOf(out, 4000, 32768, c.rejected, c.rates.out), 0.5e-6);
      }
    }
  }
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

std::filesystem::path TempPath(const char* name) {
  return std::filesystem::temp_directory_path() / (std::string("orb_audio_") + std::to_string(getpid()) + name);
}

// A card voice loops a 64-byte sine; its sound goes through the converter
// into a WAV file, which must hold a valid header and the tone at its pitch.
TEST(AudioOutput, CardThroughConverterIntoWav) {
  using namespace platform;
  Machine pc;
  Gf1& card = *pc.gf1();
  const uint16_t base = card.Base();
  auto reg8 = [&](uint8_t r, uint8_t v) {
    pc.Out8(base + gf1port::kRegisterSelect, r);
    pc.Out8(base + gf1port::kDataHigh, v);
  };
  auto reg16 = [&](uint8_t r, uint16_t v) {
    pc.Out8(base + gf1port::kRegisterSelect, r);
    pc.Out16(base + gf1port::kDataLow, v);
  };
  for (int i = 0; i < 64; ++i)
    card.Memory()[0x1000 + i] =
        static_cast<uint8_t>(static_cast<int8_t>(std::lround(100 * std::sin(i * std::numbers::pi / 32))));
  reg8(gf1reg::kReset, kResetRun | kResetDacEnable);
  reg8(gf1reg::kActiveVoices, 0xD3);
  pc.Out8(base + gf1port::kVoiceSelect, 0);
  reg16(gf1reg::kLoopStartHigh, 0x1000 >> 7);
  reg16(gf1reg::kLoopStartLow, 0);
  reg16(gf1reg::kEndHigh, 0x1040 >> 7);
  reg16(gf1reg::kEndLow, (0x1040 & 0x7F) << 9);
  reg16(gf1reg::kAddressHigh, 0x1000 >> 7);
  reg16(gf1reg::kAddressLow, 0);
  reg16(gf1reg::kFrequency, 1024);
  reg16(gf1reg::kVolume, 0xF000);
  reg8(gf1reg::kPan, 7);
  reg8(gf1reg::kVoiceControl, voicectl::kLoop);

  const auto path = TempPath("_card.wav");
  WavWriter wav;
  std::string error;
  ASSERT_TRUE(wav.Open(path.string(), 48000, &error)) << error;
  AudioConverter conv(48000, [&](const int16_t* s, size_t n) { wav.Write(s, n); });
  card.SetSink(&conv);
  pc.WaitUntil(pc.Now() + kPicosPerSecond);
  conv.Flush();
  ASSERT_TRUE(wav.Close(&error)) << error;

  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  ASSERT_GE(b.size(), 44u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(Le32(b, 4), b.size() - 8);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le32(b, 16), 16u);
  EXPECT_EQ(Le16(b, 20), 1);  // PCM
  EXPECT_EQ(Le16(b, 22), 2);  // stereo
  EXPECT_EQ(Le32(b, 24), 48000u);
  EXPECT_EQ(Le32(b, 28), 48000u * 4);
  EXPECT_EQ(Le16(b, 32), 4);
  EXPECT_EQ(Le16(b, 34), 16);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(Le32(b, 40), b.size() - 44);
  EXPECT_EQ(Le32(b, 40), wav.Frames() * 4);
  EXPECT_EQ(wav.Frames(), 48000u);

  std::vector<int16_t> samples((b.size() - 44) / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(Le16(b, 44 + 2 * i));
  const double tone = 30870.0 / 64;  // one sample a frame round a 64-byte loop
  EXPECT_NEAR(ToneFrequency(samples, 0, 1000, 47000, 48000), tone, 0.05);
  EXPECT_NEAR(ToneFrequency(samples, 1, 1000, 47000, 48000), tone, 0.05);
  // Pan 7 leans a little to the left.
  EXPECT_GT(PeakOf(samples, 0, 1000, 47000), PeakOf(samples, 1, 1000, 47000));
}

TEST(WavWriter, OpenFailsWithAReason) {
  WavWriter wav;
  std::string error;
  EXPECT_FALSE(wav.Open("/nonexistent-dir/x.wav", 48000, &error));
  EXPECT_NE(error.find("/nonexistent-dir/x.wav"), std::string::npos) << error;
  EXPECT_FALSE(wav.IsOpen());
}

std::vector<int16_t> Frames(std::initializer_list<int16_t> lefts) {
  std::vector<int16_t> s;
  for (int16_t v : lefts) {
    s.push_back(v);
    s.push_back(static_cast<int16_t>(-v));
  }
  return s;
}

TEST(AudioRing, StartsWithAMarginGivesSilenceWhenDryAndDropsTheOldestWhenFull) {
  AudioRing ring({.capacity_frames = 4, .start_frames = 2});
  std::vector<int16_t> got(6);
  ring.Push(Frames({1}).data(), 1);
  ring.Pull(got.data(), 3);  // below the start margin: silence, nothing taken
  EXPECT_EQ(got, Frames({0, 0, 0}));
  EXPECT_EQ(ring.Buffered(), 1u);
  ring.Push(Frames({2}).data(), 1);
  ring.Pull(got.data(), 3);  // plays what is there, then runs dry
  EXPECT_EQ(got, Frames({1, 2, 0}));
  EXPECT_EQ(ring.Underruns(), 1u);
  ring.Push(Frames({3}).data(), 1);
  ring.Pull(got.data(), 1);  // waits for the margin again
  EXPECT_EQ(got[0], 0);
  ring.Push(Frames({4, 5, 6, 7}).data(), 4);            // full: 3 goes
  ring.Push(Frames({8, 9, 10, 11, 12, 13}).data(), 6);  // more than the ring: only the newest stay
  EXPECT_EQ(ring.DroppedFrames(), 7u);
  ring.Pull(got.data(), 3);
  EXPECT_EQ(got, Frames({10, 11, 12}));
  EXPECT_EQ(ring.Buffered(), 1u);
}

// Cleared, the ring forgets its sound and waits for the margin again.
TEST(AudioRing, ClearedItDropsItsSoundAndWaitsForTheMargin) {
  AudioRing ring({.capacity_frames = 4, .start_frames = 2});
  std::vector<int16_t> got(4);
  ring.Push(Frames({1, 2, 3}).data(), 3);
  ring.Pull(got.data(), 1);
  ring.Clear();
  EXPECT_EQ(ring.Buffered(), 0u);
  ring.Push(Frames({7}).data(), 1);
  ring.Pull(got.data(), 2);
  EXPECT_EQ(got, Frames({0, 0}));
  ring.Push(Frames({8}).data(), 1);
  ring.Pull(got.data(), 2);
  EXPECT_EQ(got, Frames({7, 8}));
}

// The device's volume: steps of 10 %, heard as the level squared; muted,
// silence; at 100 % the samples as they are. A step unmutes.
TEST(DeviceVolume, ScalesByTheLevelSquaredAndMutes) {
  struct Case {
    int downs;
    bool mute;
    int percent;
    int32_t gain;
    std::vector<int16_t> out;  // of 32767, -32768, 1000, -3, 1
  };
  const Case cases[] = {
      {0, false, 100, 32768, {32767, -32768, 1000, -3, 1}},
      {1, false, 90, 26542, {26541, -26542, 810, -2, 1}},
      {5, false, 50, 8192, {8192, -8192, 250, -1, 0}},
      {9, false, 10, 328, {328, -328, 10, 0, 0}},
      {10, false, 0, 0, {0, 0, 0, 0, 0}},
      {12, false, 0, 0, {0, 0, 0, 0, 0}},
      {0, true, 100, 0, {0, 0, 0, 0, 0}},
      {3, true, 70, 0, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    DeviceVolume v;
    for (int i = 0; i < c.downs; ++i) v.Down();
    if (c.mute) v.ToggleMute();
    std::vector<int16_t> samples = {32767, -32768, 1000, -3, 1, 0};
    v.Apply(samples.data(), 3);
    samples.pop_back();
    EXPECT_EQ(v.Percent(), c.percent) << c.downs;
    EXPECT_EQ(v.Muted(), c.mute) << c.downs;
    EXPECT_EQ(v.Gain(), c.gain) << c.downs;
    EXPECT_EQ(samples, c.out) << c.downs << (c.mute ? " muted" : "");
  }
  DeviceVolume v;
  v.ToggleMute();
  v.Down();
  EXPECT_FALSE(v.Muted()) << "a step unmutes";
  v.Up();
  v.Up();
  EXPECT_EQ(v.Percent(), 100);
  EXPECT_TRUE(v.Untouched());
}

// A device whose clock runs 0.1 % fast or slow against the producer: the
// ring never runs dry and never needs a frame played twice; a slow device
// loses frames, for a fast one the ring makes frames up now and then.
TEST(AudioRing, FollowsAProducerThatIsSlightlyFastOrSlow) {
  for (size_t odd_pushes : {511u, 513u}) {
    AudioRing ring({.capacity_frames = 1920, .start_frames = 960});  // 40 ms and 20 ms at 48 kHz
    std::vector<int16_t> chunk(2 * 513, 100), got(2 * 512);
    ring.Push(chunk.data(), 512);
    ring.Push(chunk.data(), 512);
    for (int i = 0; i < 20000; ++i) {  // about 3.5 minutes of 10.7 ms pulls
      ring.Pull(got.data(), 512);
      ring.Push(chunk.data(), i % 2 ? odd_pushes : 512);
    }
    EXPECT_EQ(ring.Underruns(), 0u) << odd_pushes;
    EXPECT_EQ(ring.Adjustments(), 0u) << odd_pushes;
    if (odd_pushes < 512) {
      EXPECT_GT(ring.MadeUpFrames(), 5000u);  // of the 10000 short, the rest the margin's eighth
      EXPECT_EQ(ring.DroppedFrames(), 0u);
    } else {
      EXPECT_LT(ring.MadeUpFrames(), 1000u);  // the shortfall of the start alone
      EXPECT_LT(ring.DroppedFrames(), 20000u);
    }
    EXPECT_EQ(got[0], 100);
    EXPECT_EQ(got[2 * 511], 100);
  }
}

// A consumer that starts late finds the ring full: after a span of pulls
// (the short first one) that never took it down to the margin, the backlog
// above the margin is dropped, and the sound then goes on the margin behind
// the producer.
TEST(AudioRing, DropsABacklogThatLastsBackToTheMargin) {
  AudioRing ring({.capacity_frames = 1920, .start_frames = 960});
  std::vector<int16_t> chunk(2 * 512), got(2 * 512);
  int16_t next = 0;
  auto push = [&] {
    for (size_t i = 0; i < 512; ++i) chunk[2 * i] = chunk[2 * i + 1] = next++;
    ring.Push(chunk.data(), 512);
  };
  for (int i = 0; i < 3; ++i) push();  // 1536 frames, 576 above the margin
  for (int i = 0; i < AudioRing::kFirstSpanPulls - 1; ++i) {
    ring.Pull(got.data(), 512);
    push();
    EXPECT_EQ(ring.Buffered(), 1536u);
  }
  ring.Pull(got.data(), 512);
  EXPECT_EQ(ring.Buffered(), 960u);
  EXPECT_EQ(ring.DroppedFrames(), 64u);
  push();
  ring.Pull(got.data(), 512);
  // The oldest frames went: what plays is what was pushed 960 frames before
  // the newest, the frames in between skipped.
  EXPECT_EQ(got[0], static_cast<int16_t>(next - 512 - 960));
  EXPECT_EQ(ring.Underruns(), 0u);
}

// Pulls that leave the ring short of its margin (a restart, a consumer a
// little faster than the producer): from the first span's end the pulls
// make the shortfall up, taking fewer frames than they give, until the least
// a pull leaves is the margin again, and no frame is dropped or skipped on
// the way (the sound heard is the producer's, slowed a little). A shortfall
// within an eighth of the margin is left as it is.
TEST(AudioRing, MakesUpAShortfallBackToTheMargin) {
  const struct {
    size_t first_push;  // before the first pull, beside the margin of 960
    size_t made_up;
  } cases[] = {{960, 512}, {1100, 372}, {1400, 0}};
  for (const auto& c : cases) {
    AudioRing ring({.capacity_frames = 1920, .start_frames = 960});
    std::vector<int16_t> chunk(2 * 1920), got(2 * 512);
    int16_t next = 0;
    auto push = [&](size_t frames) {
      for (size_t i = 0; i < frames; ++i) chunk[2 * i] = chunk[2 * i + 1] = next++;
      ring.Push(chunk.data(), frames);
    };
    push(c.first_push);
    int16_t last = -1;  // (the count wraps round, as int16_t does)
    size_t least = 1920;
    for (int i = 0; i < 400; ++i) {  // 4 s of 10.7 ms pulls, as many frames pushed
      ring.Pull(got.data(), 512);
      for (size_t k = 0; k < 512; ++k) {
        ASSERT_EQ(got[2 * k], got[2 * k + 1]);
        ASSERT_TRUE(got[2 * k] == last || got[2 * k] == static_cast<int16_t>(last + 1))
            << c.first_push << ": pull " << i << ", frame " << k;
        last = got[2 * k];
      }
      if (i >= 200) least = std::min(least, ring.Buffered());
      push(512);
    }
    EXPECT_EQ(ring.MadeUpFrames(), c.made_up) << c.first_push;
    EXPECT_EQ(ring.DroppedFrames(), 0u) << c.first_push;
    EXPECT_EQ(ring.Underruns(), 0u) << c.first_push;
    EXPECT_EQ(least, c.first_push - 512 + c.made_up) << c.first_push;
  }
}

TEST(AudioDevice, OpenWithoutADeviceFailsWithTheSdlError) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  AudioDevice device;
  std::string error;
  EXPECT_FALSE(device.Open(48000, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(device.IsOpen());
  device.Push(Frames({1, 2}).data(), 2);  // harmless while closed
  unsetenv("SDL_AUDIODRIVER");
}

// SDL's disk driver stands in for a sound card: it writes what the device
// callback produces to a file, in real time.
TEST(AudioDevice, PushedFramesReachTheDeviceInOrder) {
  const auto path = TempPath("_device.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  AudioDevice device;
  std::string error;
  if (!device.Open(48000, &error)) {
    unsetenv("SDL_AUDIODRIVER");
    GTEST_SKIP() << "no disk audio driver: " << error;
  }
  std::vector<int16_t> sent;
  for (int i = 0; i < 1500; ++i) {
    sent.push_back(static_cast<int16_t>(i + 1));
    sent.push_back(static_cast<int16_t>(-(i + 1)));
  }
  device.Push(sent.data(), 1500);
  for (int i = 0; i < 300 && device.Ring()->Buffered() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(device.Ring()->Buffered(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  device.Close();
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");

  std::ifstream f(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  std::vector<int16_t> played(bytes.size() / 2);
  std::memcpy(played.data(), bytes.data(), played.size() * 2);
  auto first = std::find(played.begin(), played.end(), 1);
  ASSERT_NE(first, played.end());
  ASSERT_GE(played.end() - first, static_cast<ptrdiff_t>(sent.size()));
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), first));
  // Silence before and after.
  EXPECT_TRUE(std::all_of(played.begin(), first, [](int16_t s) { return s == 0; }));
  EXPECT_TRUE(std::all_of(first + static_cast<ptrdiff_t>(sent.size()), played.end(), [](int16_t s) { return s == 0; }));
}

}  // namespace
}  // namespace host
