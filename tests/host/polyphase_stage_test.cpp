#include "host/audio/polyphase_stage.h"

#include <gtest/gtest.h>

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
  for (const Rates r : {Rates{61740, 48000}, Rates{61740, 44100}, Rates{82320, 48000}, Rates{88200, 96000}}) {
    SCOPED_TRACE(std::to_string(r.in) + " Hz to " + std::to_string(r.out) + " Hz");
    PolyphaseStage best(r.in, r.out), portable(r.in, r.out, PolyphaseStage::Instructions::kPortable);
    FillInput(best, 5000);
    FillInput(portable, 5000);
    const std::vector<float> a = Outputs(best, 10000), b = Outputs(portable, 10000);
    ASSERT_GT(a.size(), 2u * 5000 * r.out / r.in - 40);
    EXPECT_EQ(a, b);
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
