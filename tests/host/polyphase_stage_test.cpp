#include "host/audio/polyphase_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace host {
namespace {

// Band-limited noise for the stage: sums of tones below a quarter of the rate.
void FillInput(PolyphaseStage& stage, size_t frames) {
  StereoChannels& in = stage.In();
  in.Reserve(in.frames + frames);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i);
    in.left[in.frames + i] = static_cast<float>(0.4 * std::sin(0.31 * t) + 0.3 * std::sin(1.27 * t + 1));
    in.right[in.frames + i] = static_cast<float>(0.5 * std::cos(0.77 * t) - 0.2 * std::sin(0.05 * t));
  }
  in.frames += frames;
}

std::vector<float> Outputs(PolyphaseStage& stage, size_t frames) {
  std::vector<float> left(frames), right(frames);
  const size_t n = stage.Run(left.data(), right.data(), frames);
  left.resize(n);
  left.insert(left.end(), right.begin(), right.begin() + static_cast<ptrdiff_t>(n));
  return left;
}

// The vector path and the portable one give the same bits, for ratios up,
// down and with few and many phases.
TEST(PolyphaseStage, EveryInstructionSetGivesTheSameBits) {
  struct Rates {
    uint32_t in, out;
  };
  using Filter = PolyphaseStage::Filter;
  struct Case {
    Filter filter;
    uint32_t in, out;
  };
  for (const Case r :
       {Case{Filter::kShort, 61740, 48000}, Case{Filter::kShort, 61740, 44100}, Case{Filter::kShort, 82320, 48000},
        Case{Filter::kShort, 88200, 96000}, Case{Filter::kLong, 30870, 48000}, Case{Filter::kLong, 44100, 48000},
        Case{Filter::kLong, 30870, 44100}}) {
    SCOPED_TRACE(std::to_string(PolyphaseStage::Taps(r.filter)) + " taps, " + std::to_string(r.in) + " Hz to " +
                 std::to_string(r.out) + " Hz");
    PolyphaseStage best(r.in, r.out, PolyphaseStage::Instructions::kBest, r.filter),
        portable(r.in, r.out, PolyphaseStage::Instructions::kPortable, r.filter);
    FillInput(best, 5000);
    FillInput(portable, 5000);
    const std::vector<float> a = Outputs(best, 10000), b = Outputs(portable, 10000);
    ASSERT_GT(a.size(), 2 * (5000 * r.out / r.in - 2 * PolyphaseStage::Taps(r.filter)));
    EXPECT_EQ(a, b);
  }
}

// The long filter passes a tone at its level and its time, from low in its
// pass band to the pass band's end (3/8 of the input rate), and any input
// split into runs of any length gives the same frames.
TEST(PolyphaseStage, TheLongFilterKeepsTonesAcrossItsPassBandAtTheirTimes) {
  const uint32_t in_rate = 30870, out_rate = 48000;
  for (const double w : {0.2, 1.3, 2.3}) {  // radians a frame; the pass band ends at 2.356
    SCOPED_TRACE(w);
    const size_t frames = 6000;
    PolyphaseStage whole(in_rate, out_rate, PolyphaseStage::Instructions::kBest, PolyphaseStage::Filter::kLong);
    PolyphaseStage split(in_rate, out_rate, PolyphaseStage::Instructions::kBest, PolyphaseStage::Filter::kLong);
    std::vector<float> left(2 * frames), right(2 * frames), split_left, split_right;
    for (size_t at = 0, step = 1; at < frames; at += step, step = step * 3 % 997 + 1) {
      for (PolyphaseStage* stage : {&whole, &split}) {
        if (stage == &whole && at > 0) continue;
        StereoChannels& in = stage->In();
        const size_t n = stage == &whole ? frames : std::min(step, frames - at);
        const size_t from = stage == &whole ? 0 : at;
        in.Reserve(in.frames + n);
        for (size_t i = 0; i < n; ++i) {
          const double t = static_cast<double>(from + i);
          in.left[in.frames + i] = static_cast<float>(0.9 * std::sin(w * t));
          in.right[in.frames + i] = static_cast<float>(0.9 * std::cos(w * t));
        }
        in.frames += n;
      }
      std::vector<float> l(2 * frames), r(2 * frames);
      const size_t made = split.Run(l.data(), r.data(), 2 * frames);
      split_left.insert(split_left.end(), l.begin(), l.begin() + static_cast<ptrdiff_t>(made));
      split_right.insert(split_right.end(), r.begin(), r.begin() + static_cast<ptrdiff_t>(made));
    }
    const size_t n = whole.Run(left.data(), right.data(), 2 * frames);
    ASSERT_GT(n, 9000u);
    ASSERT_EQ(split_left.size(), n);
    EXPECT_TRUE(std::equal(split_left.begin(), split_left.end(), left.begin()));
    EXPECT_TRUE(std::equal(split_right.begin(), split_right.end(), right.begin()));
    double worst = 0;
    for (size_t k = 100; k < n; ++k) {  // past the start, where the silence before is within reach
      const double t = static_cast<double>(k) * in_rate / out_rate;
      worst = std::max({worst, std::abs(left[k] - 0.9 * std::sin(w * t)), std::abs(right[k] - 0.9 * std::cos(w * t))});
    }
    EXPECT_LT(worst, 1e-5);  // flat within 1e-4 dB
  }
}

// A tone comes out at its level and its time: output frame k is the input
// at k * in / out frames.
TEST(PolyphaseStage, OutputFramesLieAtTheirInputTimes) {
  const uint32_t in_rate = 61740, out_rate = 48000;
  PolyphaseStage stage(in_rate, out_rate);
  const double w = 0.2;  // radians a frame: well inside the pass band
  StereoChannels& in = stage.In();
  const size_t frames = 4000;
  const size_t history = in.frames;  // silence before the first frame
  in.Reserve(history + frames);
  for (size_t i = 0; i < frames; ++i) {
    in.left[history + i] = static_cast<float>(std::sin(w * static_cast<double>(i)));
    in.right[history + i] = static_cast<float>(std::cos(w * static_cast<double>(i)));
  }
  in.frames += frames;
  std::vector<float> left(4000), right(4000);
  const size_t n = stage.Run(left.data(), right.data(), 4000);
  ASSERT_GT(n, 3000u);
  double worst = 0;
  for (size_t k = 100; k < n; ++k) {  // past the start, where the silence before is within reach
    const double t = static_cast<double>(k) * in_rate / out_rate;
    worst = std::max({worst, std::abs(left[k] - std::sin(w * t)), std::abs(right[k] - std::cos(w * t))});
  }
  EXPECT_LT(worst, 2e-6);
}

}  // namespace
}  // namespace host
