// What the resampler adds to a pure tone, measured: every component of its
// output other than the tone (images when it raises the rate, aliases when
// it lowers it, and any other spur) stays below a floor relative to the
// tone, at each quality, for tones across the pass band at the card's rates.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "host/audio/audio_resampler.h"
#include "tests/modplay/support/sound_measure.h"

namespace host {
namespace {

constexpr size_t kBlock = 65536;  // output frames analysed
constexpr size_t kSettle = 4000;  // output frames skipped first (the filter's start)
constexpr double kBeta = 22;      // Kaiser window: side lobes far below -150 dB
constexpr size_t kMainLobe = 24;  // bins on each side of the tone that are its own
constexpr double kAmplitude = 0.5;

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 100; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

std::vector<double> KaiserWindow() {
  std::vector<double> w(kBlock);
  for (size_t i = 0; i < kBlock; ++i) {
    const double r = 2.0 * static_cast<double>(i) / (kBlock - 1) - 1;
    w[i] = BesselI0(kBeta * std::sqrt(1 - r * r)) / BesselI0(kBeta);
  }
  return w;
}

// The left channel of a tone of `frequency` at `in_rate` through the
// resampler, offline or live.
std::vector<float> Resampled(uint32_t in_rate, uint32_t out_rate, double frequency, ResamplerMode mode,
                             ResamplerQuality quality) {
  const size_t n = (kSettle + kBlock) * in_rate / out_rate + in_rate / 10;
  std::vector<float> in(2 * n);
  for (size_t i = 0; i < n; ++i)
    in[2 * i] = static_cast<float>(kAmplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) /
                                                         static_cast<double>(in_rate)));
  StereoResampler resampler(in_rate, out_rate, mode, quality);
  std::vector<float> out;
  for (size_t at = 0; at < n; at += 1000) resampler.Put(&in[2 * at], std::min<size_t>(1000, n - at), &out);
  resampler.Finish(&out);
  std::vector<float> left(out.size() / 2);
  for (size_t i = 0; i < left.size(); ++i) left[i] = out[2 * i];
  return left;
}

struct Spectrum {
  double tone_db;  // the tone's level relative to the input tone (-inf: none)
  double spur_db;  // the strongest other component, relative to the input tone
};

// The windowed block's spectrum: the peak at the tone, when it is within
// the output's band, and the largest bin elsewhere, both relative to what
// the input tone would give.
Spectrum Measure(const std::vector<float>& left, double frequency, uint32_t out_rate) {
  static const std::vector<double> window = KaiserWindow();
  double window_sum = 0;
  for (double w : window) window_sum += w;
  std::vector<std::complex<double>> bins(kBlock);
  for (size_t i = 0; i < kBlock; ++i) bins[i] = left[kSettle + i] * window[i];
  modplay::testing::Fft(bins);
  const double full = kAmplitude * window_sum / 2;  // a bin at the input tone's level
  const bool in_band = frequency < out_rate / 2.0;
  const auto tone_bin = static_cast<size_t>(std::lround(frequency / out_rate * kBlock));
  double tone = 0, spur = 0;
  for (size_t k = 0; k <= kBlock / 2; ++k) {
    const double m = std::abs(bins[k]);
    if (in_band && k + kMainLobe >= tone_bin && k <= tone_bin + kMainLobe)
      tone = std::max(tone, m);
    else
      spur = std::max(spur, m);
  }
  return {20 * std::log10(tone / full), 20 * std::log10(spur / full)};
}

struct QualityCase {
  ResamplerQuality quality;
  const char* name;
  double floor_db;  // every other component below this
};
constexpr QualityCase kQualities[] = {
    {ResamplerQuality::kTwentyBit, "20-bit", -120},
    {ResamplerQuality::kSixteenBit, "16-bit", -110},
};

struct RateCase {
  uint32_t in, out;
};

// Tones from 2% to 75% of the lower Nyquist frequency (the pass band) at the
// card's rates with 14, 15, 20 and 32 voices to the usual output rates, and
// from a file rate to a lower one; the tone keeps its level (the window's
// scalloping aside) and nothing else reaches the floor.
TEST(ResamplerQuality, EverythingButTheToneStaysBelowTheFloorAcrossThePassBand) {
  const RateCase rates[] = {{44100, 48000}, {41160, 48000}, {30870, 48000}, {19293, 48000},
                            {30870, 44100}, {44100, 32000}, {44100, 22050}, {48000, 44100}};
  const double fractions[] = {0.02, 0.1, 0.25, 0.4, 0.55, 0.7, 0.75};
  for (const QualityCase& q : kQualities) {
    for (const RateCase& r : rates) {
      double worst = -1000, worst_at = 0;
      for (double fraction : fractions) {
        const double f = fraction * std::min(r.in, r.out) / 2;
        SCOPED_TRACE(std::string(q.name) + ", " + std::to_string(r.in) + " Hz to " + std::to_string(r.out) + " Hz, " +
                     std::to_string(f) + " Hz");
        const Spectrum s = Measure(Resampled(r.in, r.out, f, ResamplerMode::kOffline, q.quality), f, r.out);
        EXPECT_NEAR(s.tone_db, 0, 0.5);  // the Kaiser window's scalloping is under 0.5 dB
        EXPECT_LT(s.spur_db, q.floor_db);
        if (s.spur_db > worst) {
          worst = s.spur_db;
          worst_at = f;
        }
      }
      std::printf("%s, %u Hz to %u Hz: strongest other component %.1f dB (tone at %.0f Hz)\n", q.name, r.in, r.out,
                  worst, worst_at);
    }
  }
}

// Live, with its shorter transforms, the same floor holds.
TEST(ResamplerQuality, LiveKeepsTheSameFloor) {
  for (const QualityCase& q : kQualities) {
    for (double f : {1000.0, 11000.0}) {
      SCOPED_TRACE(std::string(q.name) + ", " + std::to_string(f) + " Hz");
      EXPECT_LT(Measure(Resampled(30870, 48000, f, ResamplerMode::kLive, q.quality), f, 48000).spur_db, q.floor_db);
    }
  }
}

// Raising the rate, nothing of the input's band gets past its Nyquist
// frequency: a tone in the transition band, between the pass band's end and
// the input's Nyquist frequency, may lose level, but its image just above
// that frequency stays below the floor.
TEST(ResamplerQuality, RaisingTheRateLeavesNoImageOfTheTransitionBand) {
  for (const QualityCase& q : kQualities) {
    for (const RateCase& r : {RateCase{30870, 48000}, RateCase{44100, 48000}, RateCase{30870, 44100}}) {
      for (double fraction : {0.8, 0.9, 0.97}) {
        const double f = fraction * r.in / 2;
        SCOPED_TRACE(std::string(q.name) + ", " + std::to_string(r.in) + " Hz to " + std::to_string(r.out) + " Hz, " +
                     std::to_string(f) + " Hz");
        const Spectrum s = Measure(Resampled(r.in, r.out, f, ResamplerMode::kOffline, q.quality), f, r.out);
        EXPECT_LT(s.spur_db, q.floor_db);
        std::printf("%s, %u Hz to %u Hz, %.0f Hz: the tone at %.1f dB, its image at %.1f dB\n", q.name, r.in, r.out, f,
                    s.tone_db, s.spur_db);
      }
    }
  }
}

// Lowering the rate, a tone above the output's Nyquist frequency is taken
// out whole: its alias stays below the floor.
TEST(ResamplerQuality, ATonePastTheOutputNyquistFrequencyIsRejected) {
  struct Case {
    RateCase rates;
    double tone;
  };
  for (const QualityCase& q : kQualities) {
    for (const Case& c : {Case{{44100, 22050}, 12000}, Case{{44100, 22050}, 17000}, Case{{44100, 22050}, 21000},
                          Case{{44100, 32000}, 16500}, Case{{44100, 32000}, 20000}, Case{{48000, 44100}, 23000}}) {
      SCOPED_TRACE(std::string(q.name) + ", " + std::to_string(c.rates.in) + " Hz to " + std::to_string(c.rates.out) +
                   " Hz, " + std::to_string(c.tone) + " Hz");
      const Spectrum s =
          Measure(Resampled(c.rates.in, c.rates.out, c.tone, ResamplerMode::kOffline, q.quality), c.tone, c.rates.out);
      EXPECT_LT(s.spur_db, q.floor_db);
      std::printf("%s, %u Hz to %u Hz, %.0f Hz: its alias at %.1f dB\n", q.name, c.rates.in, c.rates.out, c.tone,
                  s.spur_db);
    }
  }
}

}  // namespace
}  // namespace host
