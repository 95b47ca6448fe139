/*
 * Checks the 2D drawing routines pixel by pixel on a 320 x 200 page: lines, bitmap copies, scaling
 * and grabbing. The fixture brings up a Screen with two pages and selects page 1; most routines
 * draw there through CurrentPage, while ScaleBitmap is handed its destination. Results are
 * compared as sets or counts of one colour, so a test that draws repeatedly clears the page in
 * between, usually with a value its source does not contain.
 */
#include "screen/draw.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "platform/machine.h"

namespace {

using Pixel = std::pair<int, int>;

class DrawTest : public ::testing::Test {
 protected:
  DrawTest() {
    // The calls build on one another: pages have to be allocated before one can be selected. The
    // second page serves as a destination other than the current one.
    screen::InitScreenUnit(s_);
    screen::EnterGraphicsMode(s_);
    screen::AllocatePages(s_, 2);
    screen::SelectPage(s_, 1);
  }
  uint8_t At(int x, int y) const { return s_.CurrentPage[y * 320 + x]; }
  // Scans the whole page, so a stray pixel far from the expected shape fails a comparison as well.
  std::set<Pixel> PixelsOf(uint8_t colour) const {
    std::set<Pixel> out;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (At(x, y) == colour) out.insert({x, y});
    return out;
  }
  int Count(uint8_t colour) const { return static_cast<int>(PixelsOf(colour).size()); }

  platform::Machine pc_;
  screen::Screen s_{pc_};
};

struct LineCase {
  int x1, y1, x2, y2;
  std::vector<Pixel> expected;
};

TEST_F(DrawTest, DrawLineFollowsItsSteppingRuleInBothDirections) {
  // These lists pin the exact stepping. A line may stop short of its given end: (10, 10) to (14,
  // 12) finishes at (14, 11). With equal width and height the line advances by rows, so (100, 100)
  // to (101, 101) stays in column 100.
  const LineCase cases[] = {
      {10, 10, 14, 12, {{10, 10}, {11, 10}, {12, 10}, {13, 11}, {14, 11}}},
      {100, 100, 101, 101, {{100, 100}, {100, 101}}},
      {5, 5, 5, 5, {{5, 5}}},
      {7, 9, 7, 6, {{7, 6}, {7, 7}, {7, 8}, {7, 9}}},
      {9, 3, 6, 3, {{6, 3}, {7, 3}, {8, 3}, {9, 3}}},
  };
  for (const auto& c : cases) {
    // Swapping the ends must give the same pixels, including the same end that is missed, so a
    // line can be redrawn or erased from either side.
    for (int reversed = 0; reversed < 2; ++reversed) {
      screen::ClearPage(s_, 0);
      if (reversed) {
        screen::DrawLine(s_, c.x2, c.y2, c.x1, c.y1, 7);
      } else {
        screen::DrawLine(s_, c.x1, c.y1, c.x2, c.y2, 7);
      }
      EXPECT_EQ(PixelsOf(7), std::set<Pixel>(c.expected.begin(), c.expected.end()))
          << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2 << (reversed ? " reversed" : "");
    }
  }
}

TEST_F(DrawTest, SteepLineMovesSidewaysLate) {
  screen::DrawLine(s_, 20, 10, 10, 40, 7);
  // Over 30 rows the line moves 10 columns, one for each 3 rows, and the first move comes after
  // three full pixels.
  const Pixel start[] = {{20, 10}, {20, 11}, {20, 12}, {19, 13}, {19, 14}, {19, 15}};
  for (const auto& [x, y] : start) EXPECT_EQ(At(x, y), 7) << x << "," << y;
  // One pixel per row, 31 rows.
  EXPECT_EQ(Count(7), 31);
}

TEST_F(DrawTest, DiagonalOfThePageEndsOneRowShort) {
  screen::DrawLine(s_, 0, 0, 319, 199, 7);
  const auto pixels = PixelsOf(7);
  // Together with the count of distinct columns below, 320 pixels in 320 columns means exactly one
  // in each.
  EXPECT_EQ(pixels.size(), 320u);
  EXPECT_TRUE(pixels.count({319, 198}));
  EXPECT_FALSE(pixels.count({319, 199}));
  // One pixel per column.
  std::set<int> columns;
  for (const auto& p : pixels) columns.insert(p.first);
  EXPECT_EQ(columns.size(), 320u);
}

TEST_F(DrawTest, DrawLineWithAnEndpointOffThePageDrawsNothing) {
  // Lines are rejected, not clipped: (0, 0) to (320, 10) would cross the full width, yet leaves no
  // pixel. The page is not cleared between cases, so a pixel drawn by one also fails those after
  // it.
  const int ends[][4] = {{0, 0, 320, 10}, {0, -1, 10, 10}, {5, 5, 5, 200}, {-1, 5, 10, 5}, {10, 10, 10, -3}};
  for (const auto& e : ends) {
    screen::DrawLine(s_, static_cast<int16_t>(e[0]), static_cast<int16_t>(e[1]), static_cast<int16_t>(e[2]),
                     static_cast<int16_t>(e[3]), 7);
    EXPECT_EQ(Count(7), 0) << e[0] << "," << e[1] << " -> " << e[2] << "," << e[3];
  }
}

TEST_F(DrawTest, HLineAndVLineTakeTheirEndsInEitherOrder) {
  screen::HLine(s_, 5, 2, 50, 7);
  EXPECT_EQ(PixelsOf(7), (std::set<Pixel>{{2, 50}, {3, 50}, {4, 50}, {5, 50}}));
  screen::ClearPage(s_, 0);
  screen::VLine(s_, 319, 199, 197, 7);
  EXPECT_EQ(PixelsOf(7), (std::set<Pixel>{{319, 197}, {319, 198}, {319, 199}}));
}

TEST_F(DrawTest, HLineCoversOddAndEvenEnds) {
  // Mixes odd and even starts with odd and even lengths, down to a single pixel. A fill that
  // worked on pairs of bytes would be one pixel out in some of these.
  for (int x1 : {0, 1, 2, 3})
    for (int x2 : {x1, x1 + 1, x1 + 4, 318, 319}) {
      screen::ClearPage(s_, 0);
      screen::HLine(s_, static_cast<int16_t>(x1), static_cast<int16_t>(x2), 10, 9);
      // The count covers the whole page, so a span running past x = 319 into the next row is
      // caught too.
      EXPECT_EQ(Count(9), x2 - x1 + 1) << x1 << ".." << x2;
      EXPECT_EQ(At(x1, 10), 9);
      EXPECT_EQ(At(x2, 10), 9);
    }
}

TEST_F(DrawTest, PutBitmapCopiesEveryByteAndMaskedSkipsZero) {
  // Bitmaps are packed without row padding, and the width passed in sets the row length: the same
  // bytes read two wide give the rows {1, 0} and {3, 0}.
  const uint8_t bitmap[3 * 2] = {1, 0, 3, 0, 5, 6};
  screen::ClearPage(s_, 9);
  screen::PutBitmap(s_, 318, 198, 2, 2, bitmap);  // 2 x 2 from the first bytes: {1, 0}, {3, 0}
  EXPECT_EQ(At(318, 198), 1);
  EXPECT_EQ(At(319, 198), 0);
  EXPECT_EQ(At(318, 199), 3);
  EXPECT_EQ(At(319, 199), 0);

  screen::ClearPage(s_, 9);
  screen::PutBitmapMasked(s_, 10, 20, 3, 2, bitmap);
  EXPECT_EQ(At(10, 20), 1);
  EXPECT_EQ(At(11, 20), 9);
  EXPECT_EQ(At(12, 20), 3);
  EXPECT_EQ(At(10, 21), 9);
  EXPECT_EQ(At(11, 21), 5);
  EXPECT_EQ(At(12, 21), 6);
  // Four of the six bitmap bytes are nonzero, and the masked copy changes just those pixels.
  EXPECT_EQ(Count(9), 64000 - 4);
}

TEST_F(DrawTest, ScaleBitmapTitleZoomFirstFrame) {
  // 70 x 70 to 72 x 70: vstep 259, hstep 124.
  std::vector<uint8_t> src(70 * 70);
  for (int r = 0; r < 70; ++r)
    for (int c = 0; c < 70; ++c) src[static_cast<size_t>(r * 70 + c)] = static_cast<uint8_t>(r + 1);
  screen::ClearPage(s_, 255);
  // Height and width are stepped differently: 70 * 256 / 69 = 259 down, dividing by one less than
  // the height, and 70 * 128 / 72 = 124 across.
  screen::ScaleBitmap(120, 90, 72, 70, 70, 70, s_.CurrentPage, src.data());
  std::vector<int> rows;
  for (int y = 90; y < 90 + 70; ++y) rows.push_back(At(120, y));
  std::vector<int> expected;
  // Sampling starts one step in, so source row 0 is not shown. Destination row 68 takes 69 * 259
  // >> 8 = 69, the last source row.
  for (int r = 0; r < 69; ++r) expected.push_back(((r + 1) * 259 >> 8) + 1);
  expected.push_back(255);  // the last destination row is not written
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(rows.front(), 2);  // source row 1
  EXPECT_EQ(rows[68], 70);     // source row 69
  EXPECT_EQ(Count(255), 64000 - 69 * 72);

  // Across: column c shows source column (c * 124) >> 7; column 69 never.
  for (int r = 0; r < 70; ++r)
    for (int c = 0; c < 70; ++c) src[static_cast<size_t>(r * 70 + c)] = static_cast<uint8_t>(c + 1);
  screen::ScaleBitmap(120, 90, 72, 70, 70, 70, s_.CurrentPage, src.data());
  std::set<int> shown;
  for (int x = 120; x < 192; ++x) {
    // Unlike the rows, columns start at source column 0; the last one, 71, shows 71 * 124 >> 7 =
    // 68.
    EXPECT_EQ(At(x, 100), (((x - 120) * 124) >> 7) + 1);
    shown.insert(At(x, 100) - 1);
  }
  EXPECT_EQ(shown.count(69), 0u);
  EXPECT_EQ(shown.count(68), 1u);
}

TEST_F(DrawTest, ScaleBitmapWithHeightTwoWritesOneRow) {
  std::vector<uint8_t> src(4 * 4, 0);
  for (int i = 0; i < 16; ++i) src[static_cast<size_t>(i)] = static_cast<uint8_t>(i + 1);
  screen::ClearPage(s_, 255);
  // vstep = 4 * 256 / 1 = 1024: the one row drawn would be source row 4, one
  // past the source; it shows the last source row (row 3) instead.
  screen::ScaleBitmap(10, 10, 4, 2, 4, 4, s_.CurrentPage, src.data());
  // Equal widths give a horizontal step of 128, one source column per pixel, so the row shows
  // source bytes 13 to 16.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(At(10 + c, 10), 13 + c);
  EXPECT_EQ(Count(255), 64000 - 4);
}

TEST_F(DrawTest, ScaleBitmapExactDivisionRepeatsTheLastSourceRow) {
  // sh = 5, dh = 6: vstep 256, rows 1, 2, 3, 4 and then 5, which is shown as 4.
  std::vector<uint8_t> src(2 * 5);
  for (int r = 0; r < 5; ++r)
    src[static_cast<size_t>(r * 2)] = src[static_cast<size_t>(r * 2 + 1)] = static_cast<uint8_t>(r + 1);
  screen::ClearPage(s_, 255);
  screen::ScaleBitmap(0, 0, 2, 6, 2, 5, s_.CurrentPage, src.data());
  std::vector<int> rows;
  for (int y = 0; y < 6; ++y) rows.push_back(At(1, y));
  EXPECT_EQ(rows, (std::vector<int>{2, 3, 4, 5, 5, 255}));
}

TEST_F(DrawTest, ScaleBitmapWritesTheGivenPage) {
  std::vector<uint8_t> src(4, 7);
  // Height 3 writes two rows, so offset 321, column 1 of row 1, is the last pixel written.
  screen::ScaleBitmap(0, 0, 2, 3, 2, 2, s_.PageTable[2], src.data());
  EXPECT_EQ(Count(7), 0);
  EXPECT_EQ(s_.PageTable[2][0], 7);
  EXPECT_EQ(s_.PageTable[2][321], 7);
}

TEST_F(DrawTest, GrabRectReadsTheRectangleRowByRow) {
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) s_.CurrentPage[y * 320 + x] = static_cast<uint8_t>(x ^ y);
  // The 16 extra bytes reveal a copy that runs past the 70 * 70 = 4900 bytes of the rectangle.
  std::vector<uint8_t> buffer(4900 + 16, 0xEE);
  // Both corners are inclusive, so 0 to 69 makes 70 columns and 70 rows, stored without gaps.
  screen::GrabRect(s_, 0, 0, 69, 69, buffer.data());
  for (int i = 0; i < 4900; ++i) ASSERT_EQ(buffer[static_cast<size_t>(i)], (i % 70) ^ (i / 70)) << i;
  for (size_t i = 4900; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE);

  std::vector<uint8_t> small(3 * 2);
  // This rectangle ends at the last pixel of the page. Its columns exceed 255, so the expected
  // values are cut to a byte just as the pattern was when it was written.
  screen::GrabRect(s_, 317, 198, 319, 199, small.data());
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(small[static_cast<size_t>(i)], static_cast<uint8_t>((317 + i % 3) ^ (198 + i / 3)));
}

}  // namespace
