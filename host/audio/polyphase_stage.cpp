#include "host/audio/polyphase_stage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

#include "platform/cpu_features.h"

namespace host {

namespace {

constexpr uint32_t kHistory = PolyphaseStage::kTaps / 2 - 1;  // taps before an output's time
// The pass band ends at 3/16 of the input rate and the stop band begins at
// 3/4 of it; the cut is halfway between. A Kaiser window over 16 taps with
// this transition band stops about 129 dB.
constexpr double kCut = (3.0 / 16 + 3.0 / 4) / 2;  // of the input rate
constexpr double kBeta = 13.26;                    // 0.1102 * (129 - 8.7)

// The modified Bessel function of order 0, from its series (its terms'
// divisors, 1/k^2, from a table: the taps are made at each start).
constexpr std::array<double, 64> kInverseSquares = [] {
  std::array<double, 64> t{};
  for (size_t k = 1; k < t.size(); ++k) t[k] = 1.0 / (static_cast<double>(k) * static_cast<double>(k));
  return t;
}();

double BesselI0(double x) {
  const double q = x * x / 4;
  double term = 1, sum = 1;
  for (size_t k = 1; k < kInverseSquares.size() && term > sum * 1e-17; ++k) {
    term *= q * kInverseSquares[k];
    sum += term;
  }
  return sum;
}

// The filter's response at d input frames from an output's time (|d| <= 8).
double Kernel(double d) {
  const double half = PolyphaseStage::kTaps / 2.0;
  const double x = d / half;
  const double window = BesselI0(kBeta * std::sqrt(std::max(0.0, 1 - x * x)));
  const double a = 2 * kCut * d;
  const double sinc = a == 0 ? 1 : std::sin(M_PI * a) / (M_PI * a);
  return 2 * kCut * sinc * window;
}

// Eight lanes of floats, loaded from any address of a float array.
typedef float Lanes __attribute__((vector_size(32), aligned(4), may_alias));
typedef float Half __attribute__((vector_size(16)));

// One output frame's products: its taps times each channel's input.
struct Products {
  Lanes left, right;
};

// The lane sums of two frames' products, {left, right, left, right}, each
// added in one fixed order (halves, then pairs), so that every instruction
// set gives the same bits and a frame's value does not depend on the frame
// beside it.
inline __attribute__((always_inline)) Half Sums(Products first, Products second) {
  const Lanes a = first.left, b = first.right, c = second.left, d = second.right;
  const Half a4 = __builtin_shufflevector(a, a, 0, 1, 2, 3) + __builtin_shufflevector(a, a, 4, 5, 6, 7);
  const Half b4 = __builtin_shufflevector(b, b, 0, 1, 2, 3) + __builtin_shufflevector(b, b, 4, 5, 6, 7);
  const Half c4 = __builtin_shufflevector(c, c, 0, 1, 2, 3) + __builtin_shufflevector(c, c, 4, 5, 6, 7);
  const Half d4 = __builtin_shufflevector(d, d, 0, 1, 2, 3) + __builtin_shufflevector(d, d, 4, 5, 6, 7);
  const Half ab = __builtin_shufflevector(a4, b4, 0, 1, 4, 5) + __builtin_shufflevector(a4, b4, 2, 3, 6, 7);
  const Half cd = __builtin_shufflevector(c4, d4, 0, 1, 4, 5) + __builtin_shufflevector(c4, d4, 2, 3, 6, 7);
  return __builtin_shufflevector(ab, cd, 0, 2, 4, 6) + __builtin_shufflevector(ab, cd, 1, 3, 5, 7);
}

struct Clock {
  uint32_t phase;
  size_t next;
};

// One call's work: the input and taps, the step from one output to the
// next, and where the outputs go.
struct FilterRun {
  const float* in_left;
  const float* in_right;
  const float* taps;
  uint32_t up, whole, part;
  float* left;
  float* right;
  size_t count;
};

// Its 16 taps times both channels' input.
inline __attribute__((always_inline)) Products Multiply(const FilterRun& run, Clock c) {
  const Lanes* t = reinterpret_cast<const Lanes*>(run.taps + static_cast<size_t>(c.phase) * 16);
  const Lanes* l = reinterpret_cast<const Lanes*>(run.in_left + c.next);
  const Lanes* r = reinterpret_cast<const Lanes*>(run.in_right + c.next);
  return {l[0] * t[0] + l[1] * t[1], r[0] * t[0] + r[1] * t[1]};
}

inline __attribute__((always_inline)) Clock Step(const FilterRun& run, Clock c) {
  c.next += run.whole;
  c.phase += run.part;
  if (c.phase >= run.up) {
    c.phase -= run.up;
    ++c.next;
  }
  return c;
}

// Output frames two at a time, their four sums made together.
inline __attribute__((always_inline)) Clock Filter(const FilterRun& run, Clock c) {
  static_assert(PolyphaseStage::kTaps == 16);
  size_t k = 0;
  for (; k + 2 <= run.count; k += 2) {
    const Products a = Multiply(run, c);
    c = Step(run, c);
    const Products b = Multiply(run, c);
    c = Step(run, c);
    const Half s = Sums(a, b);
    run.left[k] = s[0];
    run.right[k] = s[1];
    run.left[k + 1] = s[2];
    run.right[k + 1] = s[3];
  }
  if (k < run.count) {
    const Products a = Multiply(run, c);
    c = Step(run, c);
    const Half s = Sums(a, a);
    run.left[k] = s[0];
    run.right[k] = s[1];
  }
  return c;
}

Clock FilterPortable(const FilterRun& run, Clock c) { return Filter(run, c); }

#if defined(__x86_64__)
__attribute__((target("avx2"))) Clock FilterAvx2(const FilterRun& run, Clock c) { return Filter(run, c); }

#endif

}  // namespace

bool PolyphaseStage::Handles(uint32_t in_rate, uint32_t out_rate) {
  if (in_rate == 0 || out_rate == 0 || 2ull * out_rate <= in_rate) return false;
  return out_rate / std::gcd(in_rate, out_rate) <= kMaxPhases;
}

PolyphaseStage::PolyphaseStage(uint32_t in_rate, uint32_t out_rate, Instructions instructions) {
  if (!Handles(in_rate, out_rate))
    throw std::invalid_argument("no short polyphase filter from " + std::to_string(in_rate) + " to " +
                                std::to_string(out_rate) + " Hz");
  const uint32_t g = std::gcd(in_rate, out_rate);
  up_ = out_rate / g;
  down_ = in_rate / g;
  whole_ = down_ / up_;
  part_ = down_ % up_;
  avx2_ = instructions == Instructions::kBest && platform::HasAvx2();
  taps_.assign(static_cast<size_t>(up_) * kTaps, 0.0f);
  designed_.assign(up_ / 2 + 1, false);
  undesigned_ = up_ / 2 + 1;
  Clear();
}

// Phase p's taps lie at 7 + p/up - j input frames from its output's time
// (j = 0 .. 15). The taps of phase up - p are those of p reversed; each
// phase's taps are scaled to sum to 1, so that a constant passes exactly.
// A phase is made when it is first needed: a short render makes few.
void PolyphaseStage::DesignPhase(uint32_t phase) {
  const uint32_t p = std::min(phase, up_ - phase);
  if (designed_[p]) return;
  designed_[p] = true;
  --undesigned_;
  double row[kTaps];
  double sum = 0;
  for (uint32_t j = 0; j < kTaps; ++j) {
    row[j] = Kernel(kHistory + static_cast<double>(p) / up_ - j);
    sum += row[j];
  }
  float* taps = &taps_[static_cast<size_t>(p) * kTaps];
  for (uint32_t j = 0; j < kTaps; ++j) taps[j] = static_cast<float>(row[j] / sum);
  if (p == 0 || 2 * p == up_) return;
  // Phase up - p: 7 + (up - p)/up - j = -(7 + p/up - (15 - j)).
  float* mirror = &taps_[static_cast<size_t>(up_ - p) * kTaps];
  for (uint32_t j = 0; j < kTaps; ++j) mirror[j] = taps[kTaps - 1 - j];
}

void PolyphaseStage::DesignPhasesFor(size_t count) {
  uint32_t phase = phase_;
  for (size_t k = 0; k < count && undesigned_ > 0; ++k) {
    DesignPhase(phase);
    phase += part_;
    if (phase >= up_) phase -= up_;
  }
}

void PolyphaseStage::Clear() {
  in_.Reserve(kTaps);
  std::fill_n(in_.left.begin(), kHistory, 0.0f);
  std::fill_n(in_.right.begin(), kHistory, 0.0f);
  in_.frames = kHistory;
  phase_ = 0;
}

size_t PolyphaseStage::Available() const {
  if (in_.frames < kTaps) return 0;
  // Output k = 0, 1, ... has its first tap at floor((phase_ + k * down_) / up_).
  const uint64_t last_start = in_.frames - kTaps;
  return static_cast<size_t>(((last_start + 1) * up_ - 1 - phase_) / down_ + 1);
}

size_t PolyphaseStage::Run(float* left, float* right, size_t count) {
  count = std::min(count, Available());
  if (undesigned_ > 0) DesignPhasesFor(count);
  const FilterRun run{in_.left.data(), in_.right.data(), taps_.data(), up_, whole_, part_, left, right, count};
  Clock c{phase_, 0};
#if defined(__x86_64__)
  if (avx2_)
    c = FilterAvx2(run, c);
  else
#endif
    c = FilterPortable(run, c);
  phase_ = c.phase;
  // What the next output needs moves to the front (the next output's first
  // tap never lies beyond the input held).
  const size_t keep = in_.frames - c.next;
  std::copy_n(in_.left.begin() + static_cast<ptrdiff_t>(c.next), keep, in_.left.begin());
  std::copy_n(in_.right.begin() + static_cast<ptrdiff_t>(c.next), keep, in_.right.begin());
  in_.frames = keep;
  return count;
}

void PolyphaseStage::PadEnd() {
  in_.Reserve(in_.frames + kTaps);
  std::fill_n(in_.left.begin() + static_cast<ptrdiff_t>(in_.frames), kTaps, 0.0f);
  std::fill_n(in_.right.begin() + static_cast<ptrdiff_t>(in_.frames), kTaps, 0.0f);
  in_.frames += kTaps;
}

}  // namespace host
