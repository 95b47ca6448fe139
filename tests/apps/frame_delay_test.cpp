#include "apps/orb/frame_delay.h"

#include <gtest/gtest.h>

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
// in; none before that, and none again until the delay has passed after a
// Clear.
TEST(FrameDelay, GivesEachPictureBackItsRetracesLater) {
  apps::FrameDelay delay(3);
  EXPECT_EQ(delay.Delay(), 3);
  apps::FrameDelay::Held held{};
  for (int64_t r = 0; r < 10; ++r) {
    const bool given = delay.Take(Filled(static_cast<uint8_t>(r)), r, 100 + r, &held);
    EXPECT_EQ(given, r >= 3) << r;
    if (!given) continue;
    EXPECT_EQ(held.frame, r - 3);
    EXPECT_EQ(held.retrace, 100 + r - 3);
    EXPECT_EQ(held.picture->Pixels()[0], r - 3);
    EXPECT_EQ(held.picture->Pixels()[viewer::kPicturePixels - 1], r - 3);
  }
  delay.Clear();
  for (int64_t r = 10; r < 13; ++r) EXPECT_FALSE(delay.Take(Filled(1), r, r, &held));
  EXPECT_TRUE(delay.Take(Filled(2), 13, 13, &held));
  EXPECT_EQ(held.frame, 10);
}

TEST(FrameDelay, WithoutADelayGivesThePictureItself) {
  apps::FrameDelay delay;
  const viewer::Picture p = Filled(7);
  apps::FrameDelay::Held held{};
  ASSERT_TRUE(delay.Take(p, 5, 6, &held));
  EXPECT_EQ(held.picture, &p);
  EXPECT_EQ(held.frame, 5);
  EXPECT_EQ(held.retrace, 6);
}

}  // namespace
