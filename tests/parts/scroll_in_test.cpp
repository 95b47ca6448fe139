/*
 * Checks that the scroll pushes the old picture down two rows a frame while the bitmap enters
 * above it from its bottom rows upwards. After 100 frames all 200 rows are replaced, with the
 * bitmap in the left 88 columns and black beside it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "data/assets.h"
#include "parts/scroll_in_rows.h"
#include "parts/show.h"
#include "tests/parts/support/show_rig.h"

namespace {

// Page 1 holds a picture whose every row is told apart by its bytes, as
// the picture reveal leaves it.
struct ScrollIn : ::testing::Test, parts::testing::ShowRig {
  // Never 0, so it cannot pass for the black fill, and no two of the 200 rows share a value in the
  // same column.
  static uint8_t Old(int x, int y) { return static_cast<uint8_t>(1 + (y * 3 + x) % 251); }

  ScrollIn() {
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) s.PageTable[1][y * 320 + x] = Old(x, y);
  }
};

TEST_F(ScrollIn, FirstFramePushesThePictureDownTwoRows) {
  std::vector<uint8_t> first;
  EachRetrace([&](int64_t retrace, const platform::Vga& vga) {
    // Frame 0 is copied after the first retrace and seen at the second.
    if (retrace == 1) first.assign(vga.Memory().begin(), vga.Memory().begin() + 64000);
  });
  parts::ScrollInPart(show);
  ASSERT_EQ(first.size(), 64000u);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      // Frame 0 brings in bitmap rows 198 and 199; the old row 0 is now row 2.
      uint8_t want = y >= 2 ? Old(x, y - 2) : x < 88 ? data::ScrollInBitmap[(198 + y) * 88 + x] : 0;
      ASSERT_EQ(first[y * 320 + x], want) << "(" << x << ", " << y << ")";
    }
}

TEST_F(ScrollIn, LastFrameShowsTheBitmapInPlaceOnBlack) {
  pc.keyboard().Push({' ', platform::scan::kSpace});  // never looked at
  parts::ScrollInPart(show);
  EXPECT_EQ(Retraces(), 100);
  EXPECT_EQ(s.CurrentPage, s.PageTable[1]);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t want = x < 88 ? data::ScrollInBitmap[y * 88 + x] : 0;
      ASSERT_EQ(s.PageTable[1][y * 320 + x], want) << "(" << x << ", " << y << ")";
      ASSERT_EQ(screen::ScreenPage(s)[y * 320 + x], want) << "(" << x << ", " << y << ")";
    }
}

TEST_F(ScrollIn, InsertTopRowsTakesTwoRowsFromTheOffset) {
  std::vector<uint8_t> bitmap(88 * 200);
  for (size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = static_cast<uint8_t>(i % 253 + 1);
  screen::SelectPage(s, 1);
  // The shift comes first because the insertion overwrites rows 0 and 1.
  parts::ShiftPageDown(s);
  // The offset counts bytes, so 5 * 88 selects bitmap rows 5 and 6.
  parts::InsertTopRows(s, 5 * 88, bitmap.data());
  for (int x = 0; x < 320; ++x) {
    EXPECT_EQ(s.PageTable[1][x], x < 88 ? bitmap[5 * 88 + x] : 0) << x;
    EXPECT_EQ(s.PageTable[1][320 + x], x < 88 ? bitmap[6 * 88 + x] : 0) << x;
  }
}

}  // namespace
