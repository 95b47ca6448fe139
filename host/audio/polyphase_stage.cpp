#include "host/audio/polyphase_stage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/cpu_features.h"

namespace host {

namespace {

// The short filter's pass band ends at 3/16 of the input rate and its stop
// band begins at 3/4 of it; the cut is halfway between. A Kaiser window over
// 16 taps with this transition band stops about 129 dB.
constexpr uint32_t kShortTaps = 16;
constexpr uint32_t kShortHistory = kShortTaps / 2 - 1;  // taps before an output's time
constexpr double kCut = (3.0 / 16 + 3.0 / 4) / 2;       // of the input rate
constexpr double kBeta = 13.26;                         // 0.1102 * (129 - 8.7)
// The long filter's pass band ends at 3/8 of the input rate (75% of its
// Nyquist frequency) and its stop band begins at half of it; a Kaiser
// window over 64 taps with this transition band (1/8 of the rate) stops
// about 121 dB (14.36 * 63 / 8 + 7.95).
constexpr uint32_t kLongTaps = 64;
// The tap the middle of the window falls just after (the window spans the
// taps either side of it).
constexpr double kLongCentre = kLongTaps * 0.5 - 1;   // kLongTaps is even
constexpr double kLongCut = (3.0 / 8 + 1.0 / 2) / 2;  // of the input rate
constexpr double kLongBeta = 12.38;                   // 0.1102 * (121 - 8.7)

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

// The short filter's response at d input frames from an output's time (|d| <= 8).
double Kernel(double d) {
  const double half = kShortTaps / 2.0;
  const double x = d / half;
  const double window = BesselI0(kBeta * std::sqrt(std::max(0.0, 1 - x * x)));
  const double a = 2 * kCut * d;
  const double sinc = a == 0 ? 1 : std::sin(M_PI * a) / (M_PI * a);
  return 2 * kCut * sinc * window;
}

// The long filter's response at its 64 taps, d - j input frames from an
// output's time (j = 0 .. 63, d = 31 + f with 0 <= f <= 1/2: the phases up
// to half an input frame, the others their mirrors). The sines of the sinc
// come from the angle at the first tap and the steps between taps (sin and
// cos of j * 2 pi cut); the window of each tap is a polynomial in f, its
// Chebyshev interpolant on [0, 1/2] at kWindowNodes points, exact to far
// below a float's precision (the window is smooth at the scale of half a
// tap). Both are made once, so that a phase costs a few multiplications a
// tap rather than a Bessel function's series.
constexpr int kWindowNodes = 8;
struct LongDesign {
  std::array<double, kLongTaps> sin_step{}, cos_step{};
  // Chebyshev coefficients: window[n][j] for tap j.
  std::array<std::array<double, kLongTaps>, kWindowNodes> window{};
  LongDesign() {
    const double half = kLongTaps / 2.0;
    double node_cos[kWindowNodes][kWindowNodes];  // cos(pi n (i + 1/2) / nodes)
    for (int n = 0; n < kWindowNodes; ++n)
      for (int i = 0; i < kWindowNodes; ++i) node_cos[n][i] = std::cos(M_PI * n * (i + 0.5) / kWindowNodes);
    for (uint32_t j = 0; j < kLongTaps; ++j) {
      sin_step[j] = std::sin(2 * M_PI * kLongCut * j);
      cos_step[j] = std::cos(2 * M_PI * kLongCut * j);
      double at_node[kWindowNodes];
      for (int i = 0; i < kWindowNodes; ++i) {
        const double f = 0.25 + 0.25 * node_cos[1][i];
        const double x = (kLongCentre + f - j) / half;
        at_node[i] = BesselI0(kLongBeta * std::sqrt(std::max(0.0, 1 - x * x)));
      }
      for (int n = 0; n < kWindowNodes; ++n) {
        double c = 0;
        for (int i = 0; i < kWindowNodes; ++i) c += at_node[i] * node_cos[n][i];
        window[static_cast<size_t>(n)][j] = (n == 0 ? 1.0 : 2.0) * c / kWindowNodes;
      }
    }
  }
};

void LongKernel(double f, double* row) {
  static const LongDesign design;
  const double d = kLongCentre + f;
  const double angle = 2 * M_PI * kLongCut * d;
  const double s0 = std::sin(angle), c0 = std::cos(angle);
  // Clenshaw's recurrence for every tap at once.
  const double t2 = 2 * (f - 0.25) / 0.25;
  double b1[kLongTaps] = {}, b2[kLongTaps] = {};
  for (int n = kWindowNodes - 1; n >= 1; --n) {
    const double* c = design.window[static_cast<size_t>(n)].data();
    for (uint32_t j = 0; j < kLongTaps; ++j) {
      const double b0 = t2 * b1[j] - b2[j] + c[j];
      b2[j] = b1[j];
      b1[j] = b0;
    }
  }
  const double* c = design.window[0].data();
  for (uint32_t j = 0; j < kLongTaps; ++j) {
    const double window = t2 / 2 * b1[j] - b2[j] + c[j];
    // sin(angle - j * step), and the sinc's divisor pi * 2 cut (d - j).
    const double a = 2 * kLongCut * (d - j);
    const double sine = s0 * design.cos_step[j] - c0 * design.sin_step[j];
    const double sinc = a == 0 ? 1 : sine / (M_PI * a);
    row[j] = 2 * kLongCut * sinc * window;
  }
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

// The next output's phase, the first input frame it takes, and the slot of
// its taps: the taps are kept in the order the outputs take them (the
// phases come round every up outputs), so that the filter reads them
// straight through, as the processor's prefetcher likes.
struct Clock {
  uint32_t phase;
  size_t next;
  uint32_t slot;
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

// Its taps times both channels' input, the products of each channel added
// into eight lanes in one fixed order.
template <uint32_t kTaps>
inline __attribute__((always_inline)) Products Multiply(const FilterRun& run, Clock c) {
  const Lanes* t = reinterpret_cast<const Lanes*>(run.taps + static_cast<size_t>(c.slot) * kTaps);
  const Lanes* l = reinterpret_cast<const Lanes*>(run.in_left + c.next);
  const Lanes* r = reinterpret_cast<const Lanes*>(run.in_right + c.next);
  if constexpr (kTaps == 16) {
    return {l[0] * t[0] + l[1] * t[1], r[0] * t[0] + r[1] * t[1]};
  } else {
    static_assert(kTaps == 64);
    Products p;
    p.left = ((l[0] * t[0] + l[1] * t[1]) + (l[2] * t[2] + l[3] * t[3])) +
             ((l[4] * t[4] + l[5] * t[5]) + (l[6] * t[6] + l[7] * t[7]));
    p.right = ((r[0] * t[0] + r[1] * t[1]) + (r[2] * t[2] + r[3] * t[3])) +
              ((r[4] * t[4] + r[5] * t[5]) + (r[6] * t[6] + r[7] * t[7]));
    return p;
  }
}

inline __attribute__((always_inline)) Clock Step(const FilterRun& run, Clock c) {
  c.next += run.whole;
  c.phase += run.part;
  if (c.phase >= run.up) {
    c.phase -= run.up;
    ++c.next;
  }
  c.slot = c.slot + 1 == run.up ? 0 : c.slot + 1;
  return c;
}

// Output frames two at a time, their four sums made together.
template <uint32_t kTaps>
inline __attribute__((always_inline)) Clock Filter(const FilterRun& run, Clock c) {
  size_t k = 0;
  for (; k + 2 <= run.count; k += 2) {
    const Products a = Multiply<kTaps>(run, c);
    c = Step(run, c);
    const Products b = Multiply<kTaps>(run, c);
    c = Step(run, c);
    const Half s = Sums(a, b);
    run.left[k] = s[0];
    run.right[k] = s[1];
    run.left[k + 1] = s[2];
    run.right[k + 1] = s[3];
  }
  if (k < run.count) {
    const Products a = Multiply<kTaps>(run, c);
    c = Step(run, c);
    const Half s = Sums(a, a);
    run.left[k] = s[0];
    run.right[k] = s[1];
  }
  return c;
}

Clock FilterPortable(const FilterRun& run, Clock c) { return Filter<kShortTaps>(run, c); }
Clock FilterLongPortable(const FilterRun& run, Clock c) { return Filter<kLongTaps>(run, c); }

#if defined(__x86_64__)
__attribute__((target("avx2"))) Clock FilterAvx2(const FilterRun& run, Clock c) { return Filter<kShortTaps>(run, c); }
__attribute__((target("avx2"))) Clock FilterLongAvx2(const FilterRun& run, Clock c) {
  return Filter<kLongTaps>(run, c);
}

#endif

}  // namespace

bool PolyphaseStage::Handles(uint32_t in_rate, uint32_t out_rate, Filter filter) {
  if (in_rate == 0 || out_rate == 0) return false;
  if (filter == Filter::kShort ? 2ull * out_rate <= in_rate : out_rate < in_rate) return false;
  return out_rate / std::gcd(in_rate, out_rate) <= kMaxPhases;
}

PolyphaseStage::PolyphaseStage(uint32_t in_rate, uint32_t out_rate, Instructions instructions, Filter filter)
    : filter_(filter), taps_per_phase_(Taps(filter)), history_(Taps(filter) / 2 - 1) {
  if (!Handles(in_rate, out_rate, filter))
    throw std::invalid_argument("no polyphase filter of " + std::to_string(taps_per_phase_) + " taps from " +
                                std::to_string(in_rate) + " to " + std::to_string(out_rate) + " Hz");
  const uint32_t g = std::gcd(in_rate, out_rate);
  up_ = out_rate / g;
  down_ = in_rate / g;
  whole_ = down_ / up_;
  part_ = down_ % up_;
  // part_ and up_ have no common factor (down_ and up_ have none): the
  // inverse of part_ modulo up_, by Euclid's algorithm.
  int64_t r0 = up_, r1 = part_, t0 = 0, t1 = 1;
  while (r1 != 0) {
    const int64_t q = r0 / r1;
    r0 = std::exchange(r1, r0 - q * r1);
    t0 = std::exchange(t1, t0 - q * t1);
  }
  inverse_part_ = static_cast<uint32_t>(up_ == 1 ? 0 : (t0 % up_ + up_) % up_);
  avx2_ = instructions == Instructions::kBest && platform::HasAvx2();
  taps_.assign(static_cast<size_t>(up_) * taps_per_phase_, 0.0f);
  designed_.assign(up_ / 2 + 1, false);
  undesigned_ = up_ / 2 + 1;
  Clear();
}

// Phase p's taps lie at history + p/up - j input frames from its output's
// time (j = 0 .. taps - 1). The taps of phase up - p are those of p
// reversed; each phase's taps are scaled to sum to 1, so that a constant
// passes exactly. A phase is made when it is first needed: a short render
// makes few.
void PolyphaseStage::DesignPhase(uint32_t phase) {
  const uint32_t p = std::min(phase, up_ - phase);
  if (designed_[p]) return;
  designed_[p] = true;
  --undesigned_;
  const uint32_t n = taps_per_phase_;
  double row[kLongTaps];
  if (filter_ == Filter::kShort) {
    for (uint32_t j = 0; j < n; ++j) row[j] = Kernel(history_ + static_cast<double>(p) / up_ - j);
  } else {
    LongKernel(static_cast<double>(p) / up_, row);
  }
  double sum = 0;
  for (uint32_t j = 0; j < n; ++j) sum += row[j];
  float* taps = &taps_[static_cast<size_t>(SlotOf(p)) * n];
  for (uint32_t j = 0; j < n; ++j) taps[j] = static_cast<float>(row[j] / sum);
  if (p == 0 || 2 * p == up_) return;
  // Phase up - p: h + (up - p)/up - j = -(h + p/up - (taps - 1 - j)).
  float* mirror = &taps_[static_cast<size_t>(SlotOf(up_ - p)) * n];
  for (uint32_t j = 0; j < n; ++j) mirror[j] = taps[n - 1 - j];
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
  in_.Reserve(taps_per_phase_);
  std::fill_n(in_.left.begin(), history_, 0.0f);
  std::fill_n(in_.right.begin(), history_, 0.0f);
  in_.frames = history_;
  phase_ = 0;
  slot_ = 0;
}

size_t PolyphaseStage::Available() const {
  if (in_.frames < taps_per_phase_) return 0;
  // Output k = 0, 1, ... has its first tap at floor((phase_ + k * down_) / up_).
  const uint64_t last_start = in_.frames - taps_per_phase_;
  return static_cast<size_t>(((last_start + 1) * up_ - 1 - phase_) / down_ + 1);
}

size_t PolyphaseStage::Run(float* left, float* right, size_t count) {
  count = std::min(count, Available());
  if (undesigned_ > 0) DesignPhasesFor(count);
  const FilterRun run{in_.left.data(), in_.right.data(), taps_.data(), up_, whole_, part_, left, right, count};
  Clock c{phase_, 0, slot_};
  const bool long_filter = filter_ == Filter::kLong;
#if defined(__x86_64__)
  if (avx2_)
    c = long_filter ? FilterLongAvx2(run, c) : FilterAvx2(run, c);
  else
#endif
    c = long_filter ? FilterLongPortable(run, c) : FilterPortable(run, c);
  phase_ = c.phase;
  slot_ = c.slot;
  // What the next output needs moves to the front (the next output's first
  // tap never lies beyond the input held).
  const size_t keep = in_.frames - c.next;
  std::copy_n(in_.left.begin() + static_cast<ptrdiff_t>(c.next), keep, in_.left.begin());
  std::copy_n(in_.right.begin() + static_cast<ptrdiff_t>(c.next), keep, in_.right.begin());
  in_.frames = keep;
  return count;
}

void PolyphaseStage::PadEnd() {
  in_.Reserve(in_.frames + taps_per_phase_);
  std::fill_n(in_.left.begin() + static_cast<ptrdiff_t>(in_.frames), taps_per_phase_, 0.0f);
  std::fill_n(in_.right.begin() + static_cast<ptrdiff_t>(in_.frames), taps_per_phase_, 0.0f);
  in_.frames += taps_per_phase_;
}

}  // namespace host
