#include "host/video/sharp_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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

// A 320 x 200 image of palette indices and a palette, both of noise.
struct IndexedImage {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(320 * 200);
  std::vector<uint32_t> palette = std::vector<uint32_t>(256);
  explicit IndexedImage(uint32_t seed) {
    uint32_t x = seed;
    auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    for (uint32_t& c : palette) c = 0xFF000000u | (next() >> 8);
    for (uint8_t& p : pixels) p = static_cast<uint8_t>(next() >> 24);
  }
  // Scaled by Scale, after the conversion to colours.
  std::vector<uint32_t> Scaled(int w, int h) const {
    std::vector<uint32_t> rgb(pixels.size()), out(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (size_t i = 0; i < pixels.size(); ++i) rgb[i] = palette[pixels[i]];
    SharpScaler().Scale(rgb.data(), 320, 200, out.data(), w, h, static_cast<size_t>(w));
    return out;
  }
};

struct TargetSize {
  int w, h;
};
// Whole multiples both ways, blended rows (4:3), blended columns too, and
// smaller than the source.
constexpr TargetSize kTargetSizes[] = {{960, 600}, {960, 720}, {1600, 1200}, {1003, 751}, {200, 150}};

TEST(SharpScalerIndexed, MakesWhatScaleMakesOfTheConvertedImage) {
  IndexedImage image(1);
  SharpScaler scaler;  // one for all sizes: each makes every pixel
  for (const TargetSize& size : kTargetSizes) {
    std::vector<uint32_t> out(static_cast<size_t>(size.w) * static_cast<size_t>(size.h), 0);
    PixelBox box = scaler.ScaleIndexed(image.pixels.data(), image.palette.data(), 320, 200, PixelBox{}, out.data(),
                                       size.w, size.h, static_cast<size_t>(size.w));
    EXPECT_EQ(box.x0, 0);
    EXPECT_EQ(box.y0, 0);
    EXPECT_EQ(box.x1, size.w);
    EXPECT_EQ(box.y1, size.h);
    EXPECT_EQ(out, image.Scaled(size.w, size.h)) << size.w << "x" << size.h;
  }
}

// After a change of some source pixels, only the target pixels they reach
// are made again: the target equals a whole scaling of the new image, every
// pixel that differs lies in the box returned, and the box is no wider than
// the changed pixels' reach.
TEST(SharpScalerIndexed, RemakesOnlyWhatAChangeReaches) {
  const PixelBox changes[] = {
      {0, 0, 1, 1}, {319, 199, 320, 200}, {100, 50, 180, 51}, {0, 120, 320, 140}, {7, 3, 9, 197}};
  for (const TargetSize& size : kTargetSizes) {
    for (const PixelBox& change : changes) {
      IndexedImage image(2);
      SharpScaler scaler;
      const size_t pitch = static_cast<size_t>(size.w) + 5;  // a surface wider than the image
      std::vector<uint32_t> out(pitch * static_cast<size_t>(size.h), 0);
      scaler.ScaleIndexed(image.pixels.data(), image.palette.data(), 320, 200, PixelBox{}, out.data(), size.w, size.h,
                          pitch);
      std::vector<uint32_t> before = image.Scaled(size.w, size.h);
      for (int y = change.y0; y < change.y1; ++y)
        for (int x = change.x0; x < change.x1; ++x) image.pixels[static_cast<size_t>(y * 320 + x)] ^= 0x5A;
      PixelBox box = scaler.ScaleIndexed(image.pixels.data(), image.palette.data(), 320, 200, change, out.data(),
                                         size.w, size.h, pitch);
      std::vector<uint32_t> after = image.Scaled(size.w, size.h);
      const std::string where = std::to_string(size.w) + "x" + std::to_string(size.h) + " change at " +
                                std::to_string(change.x0) + "," + std::to_string(change.y0);
      for (int y = 0; y < size.h; ++y) {
        for (int x = 0; x < size.w; ++x) {
          const size_t i = static_cast<size_t>(y * size.w + x);
          ASSERT_EQ(out[static_cast<size_t>(y) * pitch + static_cast<size_t>(x)], after[i])
              << where << " at " << x << "," << y;
          if (before[i] != after[i]) {
            ASSERT_TRUE(x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1) << where << " at " << x << "," << y;
          }
        }
      }
      // A source pixel reaches at most ceil(target / source) + 2 target
      // pixels along an axis (its copies and a blended edge each side).
      const int reach_x = (size.w + 319) / 320 + 2, reach_y = (size.h + 199) / 200 + 2;
      EXPECT_LE(box.x1 - box.x0, (change.x1 - change.x0) * reach_x) << where;
      EXPECT_LE(box.y1 - box.y0, (change.y1 - change.y0) * reach_y) << where;
      EXPECT_TRUE(scaler
                      .ScaleIndexed(image.pixels.data(), image.palette.data(), 320, 200, PixelBox{}, out.data(), size.w,
                                    size.h, pitch)
                      .Empty())
          << "nothing changed, nothing made: " << where;
    }
  }
}

// Where the picture goes in a window: sharp, the largest rectangle of its
// shape; integer, whole blocks, black around; both centred.
TEST(PictureBox, SharpFillsItsShapeAndIntegerTakesWholeBlocks) {
  struct Case {
    int ow, oh;
    bool square;
    ScaleMode mode;
    PixelBox box;
  };
  const Case cases[] = {
      {960, 720, false, ScaleMode::kSharp, {0, 0, 960, 720}},
      {1280, 1024, false, ScaleMode::kSharp, {0, 32, 1280, 992}},
      {1920, 1080, false, ScaleMode::kSharp, {240, 0, 1680, 1080}},
      {960, 720, true, ScaleMode::kSharp, {0, 60, 960, 660}},
      // 5 x 6 blocks are 4:3 exactly; 4 rows a pixel give 3 columns (4 * 5 / 6).
      {1600, 1200, false, ScaleMode::kInteger, {0, 0, 1600, 1200}},
      {1920, 1080, false, ScaleMode::kInteger, {320, 40, 1600, 1040}},
      {1280, 960, false, ScaleMode::kInteger, {160, 80, 1120, 880}},
      {960, 720, false, ScaleMode::kInteger, {0, 60, 960, 660}},
      // Too narrow for the blocks its height allows: fewer rows.
      {700, 1200, false, ScaleMode::kInteger, {30, 400, 670, 800}},
      {1280, 960, true, ScaleMode::kInteger, {0, 80, 1280, 880}},
      // Smaller than one pixel a pixel: 1 x 1, centred over the edges.
      {200, 100, false, ScaleMode::kInteger, {-60, -50, 260, 150}},
  };
  for (const Case& c : cases) {
    const PixelBox b = PictureBox(c.ow, c.oh, c.square, c.mode);
    EXPECT_EQ(std::vector<int>({b.x0, b.y0, b.x1, b.y1}), std::vector<int>({c.box.x0, c.box.y0, c.box.x1, c.box.y1}))
        << c.ow << "x" << c.oh << (c.square ? " square" : "") << (c.mode == ScaleMode::kInteger ? " integer" : "");
  }
}

}  // namespace
}  // namespace host
