#include "apps/orb/frame_delay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

viewer::Picture Filled(uint8_t value) {
  std::vector<uint8_t> memory(viewer::kPicturePixels, value);
  std::array<uint8_t, viewer::kDacBytes> dac{};
  viewer::Picture p;
  p.Take(memory.data(), dac);
  return p;
}

// Each picture comes back, as it was, the delay's retraces after it went
// in. Until then, and again after a Clear (a seek), the first picture taken
// since stands in, told as early by the retraces it still has to wait: never
// a picture of before the Clear, never a gap.
TEST(FrameDelay, GivesEachPictureBackItsRetracesLater) {
  apps::FrameDelay delay(3);
  EXPECT_EQ(delay.Delay(), 3);
  for (int64_t r = 0; r < 10; ++r) {
    const apps::FrameDelay::Held held = delay.Take(Filled(static_cast<uint8_t>(r)), r, 100 + r);
    const int64_t want = std::max<int64_t>(r - 3, 0);
    EXPECT_EQ(held.frame, want) << r;
    EXPECT_EQ(held.retrace, 100 + want) << r;
    EXPECT_EQ(held.early, static_cast<int>(std::max<int64_t>(3 - r, 0))) << r;
    EXPECT_EQ(held.picture->Pixels()[0], want) << r;
    EXPECT_EQ(held.picture->Pixels()[viewer::kPicturePixels - 1], want) << r;
  }
  delay.Clear();
  const struct {
    int64_t frame, given;
    int early;
  } after_clear[] = {{20, 20, 3}, {21, 20, 2}, {22, 20, 1}, {23, 20, 0}, {24, 21, 0}, {25, 22, 0}};
  for (const auto& c : after_clear) {
    const apps::FrameDelay::Held held = delay.Take(Filled(static_cast<uint8_t>(c.frame)), c.frame, c.frame);
    EXPECT_EQ(held.frame, c.given) << c.frame;
    EXPECT_EQ(held.early, c.early) << c.frame;
    EXPECT_EQ(held.picture->Pixels()[0], c.given) << c.frame;
  }
}

TEST(FrameDelay, WithoutADelayGivesThePictureItself) {
  apps::FrameDelay delay;
  const viewer::Picture p = Filled(7);
  const apps::FrameDelay::Held held = delay.Take(p, 5, 6);
  EXPECT_EQ(held.picture, &p);
  EXPECT_EQ(held.frame, 5);
  EXPECT_EQ(held.retrace, 6);
  EXPECT_EQ(held.early, 0);
}

}  // namespace
