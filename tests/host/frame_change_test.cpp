#include "host/video/frame_change.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace host {
namespace {

TEST(ChangedPixels, TheBoxHoldsEveryChangedPixelAndNoMore) {
  struct Case {
    std::vector<std::pair<int, int>> changed;  // x, y
    PixelBox want;
  };
  const Case cases[] = {
      {{}, PixelBox{}},
      {{{0, 0}}, {0, 0, 1, 1}},
      {{{319, 199}}, {319, 199, 320, 200}},
      // Two pixels far apart: the box spans both, in both axes.
      {{{300, 10}, {5, 150}}, {5, 10, 301, 151}},
      {{{17, 0}, {18, 0}, {40, 199}}, {17, 0, 41, 200}},
      // Either side of an eight-pixel boundary.
      {{{7, 5}, {8, 5}}, {7, 5, 9, 6}},
      {{{311, 3}}, {311, 3, 312, 4}},
      {{{312, 3}, {100, 4}}, {100, 3, 313, 5}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> before(320 * 200, 7), now = before;
    for (auto [x, y] : c.changed) now[static_cast<size_t>(y * 320 + x)] = 8;
    PixelBox box = ChangedPixels(before.data(), now.data(), 320, 200);
    EXPECT_EQ(box.Empty(), c.want.Empty());
    if (c.want.Empty()) continue;
    EXPECT_EQ(box.x0, c.want.x0);
    EXPECT_EQ(box.y0, c.want.y0);
    EXPECT_EQ(box.x1, c.want.x1);
    EXPECT_EQ(box.y1, c.want.y1);
  }
}

// After a change of the palette, the pixels that show a changed colour have
// changed too, and those alone.
TEST(ChangedPixels, ARecolouredPixelIsAChangedOne) {
  std::vector<uint8_t> before(320 * 200, 7);
  before[10 * 320 + 20] = 3;
  before[90 * 320 + 250] = 3;
  std::vector<uint8_t> now = before;
  now[50 * 320 + 100] = 9;
  struct Case {
    std::vector<int> recoloured;
    PixelBox want;
  };
  const Case cases[] = {
      {{}, {100, 50, 101, 51}}, {{200}, {100, 50, 101, 51}},  // a colour no pixel shows
      {{3}, {20, 10, 251, 91}}, {{9}, {100, 50, 101, 51}},   {{7}, {0, 0, 320, 200}},
  };
  for (const Case& c : cases) {
    Recoloured recoloured{};
    for (int i : c.recoloured) recoloured[static_cast<size_t>(i)] = true;
    PixelBox box = ChangedPixels(before.data(), now.data(), 320, 200, &recoloured);
    EXPECT_EQ(box.x0, c.want.x0);
    EXPECT_EQ(box.y0, c.want.y0);
    EXPECT_EQ(box.x1, c.want.x1);
    EXPECT_EQ(box.y1, c.want.y1);
  }
  Recoloured unused{};
  unused[200] = true;
  EXPECT_TRUE(ChangedPixels(before.data(), before.data(), 320, 200, &unused).Empty());
}

}  // namespace
}  // namespace host
