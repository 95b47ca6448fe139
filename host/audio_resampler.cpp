#include "host/audio_resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace host {

namespace {

constexpr double kPassBand = 0.90;     // of the lower Nyquist frequency
constexpr double kZeroCrossings = 24;  // of the cut-off sinc on each side
constexpr double kKaiserBeta = 8.6;
// Coefficient rows: one for every phase the rates produce when there are
// few enough, else kPhases rows with the coefficients interpolated between.
constexpr int64_t kMaxExactTable = 1 << 20;  // coefficients
constexpr int kPhases = 512;

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

}  // namespace

StereoResampler::StereoResampler(uint32_t in_rate, uint32_t out_rate) : in_rate_(in_rate), out_rate_(out_rate) {
  const int64_t g = std::gcd<int64_t, int64_t>(in_rate, out_rate);
  in_step_ = in_rate / g;
  out_step_ = out_rate / g;
  // Cut-off in cycles per input frame, below both Nyquist frequencies.
  const double cutoff = 0.5 * kPassBand * std::min(1.0, static_cast<double>(out_rate) / in_rate);
  half_ = static_cast<int>(std::ceil(kZeroCrossings / (2 * cutoff)));
  const int taps = 2 * half_;
  exact_ = (out_step_ + 1) * taps <= kMaxExactTable;
  phases_ = exact_ ? static_cast<int>(out_step_) : kPhases;
  table_.assign(static_cast<size_t>((phases_ + 1) * taps), 0.0f);
  const double i0_beta = BesselI0(kKaiserBeta);
  for (int p = 0; p <= phases_; ++p) {
    // Row p: output at fraction f = p / phases_ past input frame i; tap m
    // weighs input frame i - half_ + 1 + m, at distance d = half_ - 1 - m + f.
    const double f = static_cast<double>(p) / phases_;
    std::vector<double> row(static_cast<size_t>(taps));
    double sum = 0;
    for (int m = 0; m < taps; ++m) {
      const double d = half_ - 1 - m + f;
      const double x = 2 * cutoff * d;
      const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
      const double r = d / half_;
      const double window = std::abs(r) >= 1 ? 0.0 : BesselI0(kKaiserBeta * std::sqrt(1 - r * r)) / i0_beta;
      row[static_cast<size_t>(m)] = sinc * window;
      sum += sinc * window;
    }
    // Each row passes a constant level unchanged.
    for (int m = 0; m < taps; ++m) table_[static_cast<size_t>(p * taps + m)] = static_cast<float>(row[m] / sum);
  }
  coefficients_.resize(static_cast<size_t>(taps));
  // The input is silent before its first frame.
  first_ = -half_;
  history_.assign(static_cast<size_t>(2 * half_), 0.0f);
}

void StereoResampler::Put(const float* stereo, size_t frames, std::vector<float>* out) {
  history_.insert(history_.end(), stereo, stereo + 2 * frames);
  received_ += static_cast<int64_t>(frames);
  // Output k needs input frames up to floor(k * in / out) + half_.
  Produce(first_ + static_cast<int64_t>(history_.size() / 2), out);
}

void StereoResampler::Finish(std::vector<float>* out) {
  // Every output frame whose time falls within the input, the filter fed
  // with silence past the end.
  history_.insert(history_.end(), static_cast<size_t>(2 * half_ + 2), 0.0f);
  const int64_t end = first_ + static_cast<int64_t>(history_.size() / 2);
  Produce(end, out);
  received_ = produced_ = 0;
  first_ = -half_;
  history_.assign(static_cast<size_t>(2 * half_), 0.0f);
}

// Makes output frames while their input is all present (input frames before
// `available`), then drops input no later output needs.
void StereoResampler::Produce(int64_t available, std::vector<float>* out) {
  const int taps = 2 * half_;
  const int64_t total = (received_ * out_step_ + in_step_ - 1) / in_step_;  // outputs within the input
  for (;;) {
    if (produced_ >= total) break;
    const int64_t num = produced_ * in_step_;
    const int64_t centre = num / out_step_;
    if (centre + half_ >= available) break;
    const int64_t frac = num % out_step_;  // fraction frac / out_step_ past `centre`
    const float* c;
    if (exact_) {
      c = &table_[static_cast<size_t>(frac * taps)];
    } else {
      const int64_t scaled = frac * phases_;
      const float* r0 = &table_[static_cast<size_t>((scaled / out_step_) * taps)];
      const float* r1 = r0 + taps;
      const float w = static_cast<float>(scaled % out_step_) / static_cast<float>(out_step_);
      for (int m = 0; m < taps; ++m) coefficients_[static_cast<size_t>(m)] = r0[m] + w * (r1[m] - r0[m]);
      c = coefficients_.data();
    }
    const float* x = &history_[static_cast<size_t>(2 * (centre - half_ + 1 - first_))];
    // Four partial sums a channel keep the multiply-adds independent.
    float l0 = 0, l1 = 0, r0 = 0, r1 = 0;
    int m = 0;
    for (; m + 1 < taps; m += 2) {
      l0 += c[m] * x[2 * m];
      r0 += c[m] * x[2 * m + 1];
      l1 += c[m + 1] * x[2 * m + 2];
      r1 += c[m + 1] * x[2 * m + 3];
    }
    for (; m < taps; ++m) {
      l0 += c[m] * x[2 * m];
      r0 += c[m] * x[2 * m + 1];
    }
    out->push_back(l0 + l1);
    out->push_back(r0 + r1);
    ++produced_;
  }
  // Input before the first tap of the next output is no longer needed.
  const int64_t keep_from = (produced_ * in_step_) / out_step_ - half_ + 1;
  if (keep_from - first_ > 4096) {
    history_.erase(history_.begin(), history_.begin() + 2 * (keep_from - first_));
    first_ = keep_from;
  }
}

}  // namespace host
