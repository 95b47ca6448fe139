#include "host/sharp_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace host {
namespace {

TEST(SharpTaps, EverySourcePixelCoversTheSameWidthAndOnlyEdgesBlend) {
  struct Case {
    int source, target;
  };
  for (const Case& c : {Case{200, 720}, Case{320, 960}, Case{200, 600}, Case{320, 1000}, Case{200, 201}, Case{320, 320},
                        Case{320, 200}}) {
    std::vector<ScaleTap> taps = SharpTaps(c.source, c.target);
    ASSERT_EQ(taps.size(), static_cast<size_t>(c.target));
    std::vector<int> whole(static_cast<size_t>(c.source), 0);
    for (size_t i = 0; i < taps.size(); ++i) {
      const ScaleTap& t = taps[i];
      ASSERT_GE(t.a, 0);
      ASSERT_LT(t.b, c.source);
      if (i > 0) {
        EXPECT_GE(t.a, taps[i - 1].a) << c.source << "->" << c.target << " at " << i;
      }
      if (c.target >= c.source) {
        // Upwards, a target pixel mixes at most two neighbours.
        EXPECT_TRUE(t.b == t.a || t.b == t.a + 1) << i;
        if (t.b == t.a) {
          EXPECT_EQ(t.w, 0u);
          ++whole[static_cast<size_t>(t.a)];
        }
      }
    }
    if (c.target >= c.source) {
      // Whole target pixels per source pixel differ by at most one (the
      // rest of the fraction is in the blended edge pixels); none is lost.
      auto [lo, hi] = std::minmax_element(whole.begin() + 1, whole.end() - 1);
      EXPECT_LE(*hi - *lo, 1) << c.source << "->" << c.target;
      EXPECT_GE(*lo, c.target / c.source - 1) << c.source << "->" << c.target;
      EXPECT_EQ(taps.front().a, 0);
      EXPECT_EQ(taps.back().b, c.source - 1);
    }
  }
}

TEST(SharpTaps, WholeMultiplesAreCopiesAndTheRestBlendsAtEdges) {
  // 200 rows to 720: blown up 4 times to 800, then 800 to 720.
  std::vector<ScaleTap> taps = SharpTaps(200, 720);
  EXPECT_EQ(taps[0].a, 0);
  EXPECT_EQ(taps[0].w, 0u);
  int blended = 0;
  for (const ScaleTap& t : taps) blended += t.w != 0;
  EXPECT_GT(blended, 0);
  EXPECT_LE(blended, 199);
  for (const ScaleTap& t : SharpTaps(320, 960)) {
    EXPECT_EQ(t.w, 0u);
    EXPECT_EQ(t.a, t.b);
  }
}

TEST(SharpScaler, ScalesIntoAPitchedSurfaceAndMixesChannels) {
  // Two columns, two rows: black, white / red, blue; into a surface 8 pixels
  // wide, at sizes that blend columns, copy them, and blend neither.
  const uint32_t src[4] = {0xFF000000u, 0xFFFFFFFFu, 0xFFFF0000u, 0xFF0000FFu};
  auto mix = [](uint32_t a, uint32_t b, uint32_t w) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
      out |= ((ca * (256 - w) + cb * w) >> 8) << shift;
    }
    return out;
  };
  struct Size {
    int w, h;
  };
  SharpScaler scaler;  // one scaler for all: a new size makes new taps
  for (const Size& size : {Size{5, 3}, Size{4, 3}, Size{6, 6}, Size{5, 3}}) {
    std::vector<uint32_t> surface(8 * 6, 0x12345678u);
    scaler.Scale(src, 2, 2, surface.data(), size.w, size.h, 8);
    std::vector<ScaleTap> x = SharpTaps(2, size.w), y = SharpTaps(2, size.h);
    for (int r = 0; r < 6; ++r) {
      for (int c = 0; c < 8; ++c) {
        uint32_t want = 0x12345678u;
        if (r < size.h && c < size.w) {
          const ScaleTap& tx = x[static_cast<size_t>(c)];
          const ScaleTap& ty = y[static_cast<size_t>(r)];
          uint32_t top = mix(src[ty.a * 2 + tx.a], src[ty.a * 2 + tx.b], tx.w);
          uint32_t bottom = mix(src[ty.b * 2 + tx.a], src[ty.b * 2 + tx.b], tx.w);
          want = mix(top, bottom, ty.w);
        }
        EXPECT_EQ(surface[static_cast<size_t>(r * 8 + c)], want) << size.w << "x" << size.h << " at " << r << "," << c;
      }
    }
    EXPECT_EQ(surface[0], 0xFF000000u);
    EXPECT_EQ(surface[static_cast<size_t>((size.h - 1) * 8 + size.w - 1)], 0xFF0000FFu);
  }
}

}  // namespace
}  // namespace host
