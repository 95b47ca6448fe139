// The picture of a retrace: what it holds, when its serial moves, and its
// RGB and RGBA forms against the DAC's levels worked out pixel by pixel.
#include "viewer/picture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using viewer::kDacBytes;
using viewer::kPicturePixels;
using viewer::Picture;

struct Parts {
  std::vector<uint8_t> memory = std::vector<uint8_t>(kPicturePixels);
  std::array<uint8_t, kDacBytes> dac{};
};

// Every index and every 6-bit level in use, in no simple order.
Parts Varied(uint32_t seed) {
  Parts p;
  uint32_t x = seed;
  auto next = [&x] {
    x = x * 1664525u + 1013904223u;
    return static_cast<uint8_t>(x >> 24);
  };
  for (uint8_t& b : p.memory) b = next();
  for (uint8_t& c : p.dac) c = next() & 0x3F;
  return p;
}

TEST(Picture, TakesAChangeOnlyAndItsSerialMovesWithIt) {
  auto picture = std::make_unique<Picture>();
  EXPECT_EQ(picture->Serial(), 0u);
  Parts p = Varied(1);
  EXPECT_TRUE(picture->Take(p.memory.data(), p.dac));
  const uint64_t first = picture->Serial();
  EXPECT_NE(first, 0u);
  EXPECT_FALSE(picture->Take(p.memory.data(), p.dac));
  EXPECT_EQ(picture->Serial(), first);

  // One pixel, then one DAC component: each a change.
  p.memory[kPicturePixels - 1] ^= 1;
  EXPECT_TRUE(picture->Take(p.memory.data(), p.dac));
  const uint64_t second = picture->Serial();
  EXPECT_NE(second, first);
  p.dac[kDacBytes - 1] ^= 1;
  EXPECT_TRUE(picture->Take(p.memory.data(), p.dac));
  EXPECT_NE(picture->Serial(), second);
  EXPECT_TRUE(std::equal(p.memory.begin(), p.memory.end(), picture->Pixels()));
  EXPECT_EQ(picture->Dac(), p.dac);

  // A copy is the same picture, serial and all; another Picture taking the
  // same parts is equal but has a serial of its own.
  auto copy = std::make_unique<Picture>(*picture);
  EXPECT_EQ(copy->Serial(), picture->Serial());
  EXPECT_TRUE(*copy == *picture);
  auto other = std::make_unique<Picture>();
  other->Take(p.memory.data(), p.dac);
  EXPECT_TRUE(*other == *picture);
  EXPECT_NE(other->Serial(), picture->Serial());
  p.memory[0] ^= 1;
  other->Take(p.memory.data(), p.dac);
  EXPECT_FALSE(*other == *picture);
}

TEST(Picture, RgbAndRgbaAreTheDacLevelsOfEachPixelAndFollowEveryChange) {
  auto picture = std::make_unique<Picture>();
  for (uint32_t seed : {7u, 8u}) {
    const Parts p = Varied(seed);
    picture->Take(p.memory.data(), p.dac);
    // Asked for in both orders: neither form depends on the other.
    const uint8_t* rgb = seed == 7 ? picture->Rgb() : nullptr;
    const uint8_t* rgba = picture->Rgba();
    if (!rgb) rgb = picture->Rgb();
    int wrong = 0;
    for (int i = 0; i < kPicturePixels; ++i) {
      for (int c = 0; c < 3; ++c) {
        const uint8_t v = p.dac[p.memory[i] * 3 + c];
        const auto level = static_cast<uint8_t>((v << 2) | (v >> 4));  // 63 is 255
        wrong += rgb[i * 3 + c] != level;
        wrong += rgba[i * 4 + c] != level;
      }
      wrong += rgba[i * 4 + 3] != 0xFF;
    }
    EXPECT_EQ(wrong, 0) << "seed " << seed;
  }
}

}  // namespace
