/*
 * Checks the filling of shaded quads from the bottom up: single spans, then the edges that record
 * a leftmost and rightmost column with their colours for each row, then whole quads built from
 * both. Colours are 16-bit values with the palette index in the high byte and a fraction in the
 * low byte. The plain fills overwrite, while the tested ones compare with the pixel already there.
 * Page and guard bytes share one buffer, so a write just outside the page shows up as a changed
 * guard byte.
 */
#include "render3d/quad_fill.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/machine.h"

namespace render3d {
namespace {

// A stray write is noticed when it lands within 64 bytes of the page; anything farther out falls
// outside the buffer.
constexpr int kGuard = 64;
constexpr uint8_t kGuardByte = 0xEE;

// A renderer drawing into a page of zeros with guard bytes on either side.
class QuadFillTest : public ::testing::Test {
 protected:
  QuadFillTest() : memory_(kGuard + screen::kPageBytes + kGuard, kGuardByte) {
    std::fill_n(memory_.begin() + kGuard, screen::kPageBytes, uint8_t{0});
    // The page begins after the first guard, so memory_ must not be resized once this pointer is
    // taken.
    s_.CurrentPage = memory_.data() + kGuard;
  }
  // Returns a reference, so that tests can also prepare old pixels through it. Nothing is
  // range-checked, and x = 320 means pixel 0 of the next row.
  uint8_t& Pixel(int x, int y) { return s_.CurrentPage[y * 320 + x]; }
  // Counts nonzero bytes, so a pixel painted with index 0 goes unseen; tests that rely on the
  // count paint with other indices.
  int PixelsSet() const {
    int n = 0;
    for (int i = 0; i < screen::kPageBytes; ++i) n += s_.CurrentPage[i] != 0;
    return n;
  }
  bool GuardsIntact() const {
    for (int i = 0; i < kGuard; ++i)
      if (memory_[i] != kGuardByte || memory_[kGuard + screen::kPageBytes + i] != kGuardByte) return false;
    return true;
  }

  platform::Machine pc_;
  screen::Screen s_{pc_};
  Renderer r_{s_};
  std::vector<uint8_t> memory_;
};

struct SpanCase {
  const char* name;
  int16_t xl;
  uint16_t cl;
  int16_t xr;
  uint16_t cr;
  std::vector<uint8_t> indices;  // from xl on
};

TEST_F(QuadFillTest, SpanRunsInTruncatedStepsShortOfItsEndColour) {
  // The step is the colour difference divided by the number of pixels, not by the gaps between
  // them: (0x0500 - 0x0100) / 4 = 0x0100 gives 1, 2, 3, 4 and never reaches 5. In the last case
  // rounding down instead would make the step -2 and the second colour 0x00FF, index 0.
  const SpanCase cases[] = {
      {"last pixel short of cr", 10, 0x0100, 13, 0x0500, {1, 2, 3, 4}},
      {"one pixel", 50, 0x0780, 50, 0x0900, {7}},
      {"falling", 20, 0x0500, 23, 0x0100, {5, 4, 3, 2}},
      // -3 / 2 truncates to -1, so the second pixel stays on index 1.
      {"negative step truncates toward zero", 30, 0x0101, 31, 0x00FE, {1, 1}},
  };
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill_n(s_.CurrentPage, screen::kPageBytes, uint8_t{0});
    FillSpan(r_, {.xl = c.xl, .cl = c.cl, .xr = c.xr, .cr = c.cr, .y = 7});
    for (size_t i = 0; i < c.indices.size(); ++i) EXPECT_EQ(Pixel(c.xl + static_cast<int>(i), 7), c.indices[i]) << i;
    EXPECT_EQ(PixelsSet(), static_cast<int>(c.indices.size()));
  }
}

TEST_F(QuadFillTest, TestedSpanWritesWhereOldPlusBaseExceedsNew) {
  struct Case {
    uint16_t base;
    uint8_t old_index;
    uint8_t new_index;
    uint8_t result;
  };
  // The sum of old index and base wraps at 8 bits before it is compared. Old 192 with base 64
  // becomes 0, and old 255 becomes 63, so both pixels are kept, though the full sums 256 and 319
  // would exceed the new index. Equality also keeps the old pixel: 6 + 64 = 70 is not greater than
  // 70.
  const Case cases[] = {
      {0, 7, 5, 5},   {0, 5, 5, 5},       {0, 3, 5, 3},        {64, 7, 70, 70},
      {64, 6, 70, 6}, {64, 192, 70, 192}, {64, 255, 127, 255}, {0x1340, 7, 70, 70},  // only the low byte counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "base " << c.base << " old " << int{c.old_index} << " new " << int{c.new_index});
    Pixel(100, 3) = c.old_index;
    // Equal colours at both ends and a span one pixel wide leave the step at 0, so the comparison
    // alone decides the result.
    const auto colour = static_cast<uint16_t>(c.new_index << 8);
    FillSpanTested(r_, {.xl = 100, .cl = colour, .xr = 100, .cr = colour, .y = 3}, c.base);
    EXPECT_EQ(Pixel(100, 3), c.result);
  }
}

TEST_F(QuadFillTest, TestedSpanAdvancesColourOverKeptPixels) {
  Pixel(11, 0) = 1;  // keeps its index against 2
  FillSpanTested(r_, {.xl = 10, .cl = 0x0100, .xr = 13, .cr = 0x0500, .y = 0}, 0);
  EXPECT_EQ(Pixel(10, 0), 0);  // 0 + 0 > 1 fails
  EXPECT_EQ(Pixel(11, 0), 1);
  // Now three of the four pixels pass the test and pixel 11 does not. Pixel 12 must still get 3;
  // if the colour stood still over a kept pixel, it would get 2.
  std::fill_n(&Pixel(10, 0), 4, uint8_t{9});
  Pixel(11, 0) = 1;
  FillSpanTested(r_, {.xl = 10, .cl = 0x0100, .xr = 13, .cr = 0x0500, .y = 0}, 0);
  EXPECT_EQ(Pixel(10, 0), 1);
  EXPECT_EQ(Pixel(11, 0), 1);
  EXPECT_EQ(Pixel(12, 0), 3);
  EXPECT_EQ(Pixel(13, 0), 4);
}

TEST_F(QuadFillTest, SpansAreClippedToTheirRowWithUnclippedColours) {
  // Right end at x = 320 on the last row (the next byte lies past the page)
  // and on an inner row (the next byte is pixel 0 of the row below).
  for (int16_t y : {int16_t{199}, int16_t{10}}) {
    // Five pixels from 0x0100 to 0x0600 step by 0x0100, so columns 316 to 319 get 1 to 4 and the
    // fifth pixel, at x = 320, is dropped.
    FillSpan(r_, {.xl = 316, .cl = 0x0100, .xr = 320, .cr = 0x0600, .y = y});
    FillSpanTested(r_, {.xl = 316, .cl = 0x0100, .xr = 320, .cr = 0x0600, .y = static_cast<int16_t>(y - 1)}, 64);
  }
  for (int x = 316; x < 320; ++x) {
    EXPECT_EQ(Pixel(x, 199), x - 315);
    EXPECT_EQ(Pixel(x, 198), x - 315);
  }
  // These are the bytes right after the ends of rows 10, 9 and 198, where an unclipped fifth pixel
  // would have landed.
  EXPECT_EQ(Pixel(0, 11), 0);
  EXPECT_EQ(Pixel(0, 10), 0);
  EXPECT_EQ(Pixel(0, 199), 0);
  // Left end before column 0 on the first row: columns 0 and 1 keep the
  // colours of the third and fourth pixel.
  FillSpan(r_, {.xl = -2, .cl = 0x0100, .xr = 1, .cr = 0x0500, .y = 0});
  EXPECT_EQ(Pixel(0, 0), 3);
  EXPECT_EQ(Pixel(1, 0), 4);
  // Rows outside the page.
  FillSpan(r_, {.xl = 0, .cl = 0x0100, .xr = 319, .cr = 0x0100, .y = -1});
  // Row 200 would begin exactly at the guard behind the page, and row -1 would end in the guard
  // before it.
  FillSpan(r_, {.xl = 0, .cl = 0x0100, .xr = 319, .cr = 0x0100, .y = 200});
  // Four clipped spans of four pixels each, plus the two pixels left of the span that starts at x
  // = -2.
  EXPECT_EQ(PixelsSet(), 4 * 4 + 2);
  EXPECT_TRUE(GuardsIntact());
}

TEST_F(QuadFillTest, EdgeRecordsTheSameRowsEitherWayRound) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "from (20, 10)" : "from (10, 0)");
    // Edges accumulate in EdgeTable, so each direction gets a fresh Renderer; otherwise the second
    // pass could succeed on the rows left by the first.
    Renderer r{s_};
    const QuadVertex top{.X = 10, .Y = 0, .Colour = 0x0000};
    const QuadVertex bottom{.X = 20, .Y = 10, .Colour = 0x0A00};
    if (reversed) {
      WalkEdge(r, bottom, top);
    } else {
      WalkEdge(r, top, bottom);
    }
    // Both end rows are included. With a single edge the leftmost and rightmost entries of a row
    // are the same point.
    for (int y = 0; y <= 10; ++y) {
      EXPECT_EQ(r.EdgeTable[y].MinX, 10 + y) << y;
      EXPECT_EQ(r.EdgeTable[y].MaxX, 10 + y) << y;
      EXPECT_EQ(r.EdgeTable[y].MinColour, y * 256) << y;
      EXPECT_EQ(r.EdgeTable[y].MaxColour, y * 256) << y;
    }
    EXPECT_EQ(r.EdgeTable[11].MinX, kEdgeResetMinX);
  }
}

TEST_F(QuadFillTest, EdgeStepsAreTruncatedOnceAndTiesKeepTheEarlierEdge) {
  // 128 / 3 = 42 per row: the lower end is reached at 126 / 128, column 0.
  WalkEdge(r_, {.X = 0, .Y = 0, .Colour = 0x0100}, {.X = 1, .Y = 3, .Colour = 0x0400});
  EXPECT_EQ(r_.EdgeTable[3].MinX, 0);
  EXPECT_EQ(r_.EdgeTable[3].MinColour, 0x0400);
  // A second edge meeting row 3 at the same column does not replace it.
  WalkEdge(r_, {.X = 0, .Y = 3, .Colour = 0x3000}, {.X = 0, .Y = 5, .Colour = 0x3000});
  EXPECT_EQ(r_.EdgeTable[3].MinColour, 0x0400);
  EXPECT_EQ(r_.EdgeTable[3].MaxColour, 0x0400);
  // Horizontal edges add nothing.
  WalkEdge(r_, {.X = 50, .Y = 20}, {.X = 60, .Y = 20});
  // Nothing is lost by this for a quad: the edges that meet a horizontal one record its two ends,
  // since an edge includes both of its end rows.
  EXPECT_EQ(r_.EdgeTable[20].MaxX, kEdgeResetMaxX);
  // The stored x is the 7-bit-fraction value shifted as unsigned: x = -1 is 511.
  WalkEdge(r_, {.X = -1, .Y = 30}, {.X = -1, .Y = 31});
  // -1 with 7 fraction bits is -128, which is 65408 as an unsigned 16-bit value, and 65408 >> 7 =
  // 511.
  EXPECT_EQ(r_.EdgeTable[30].MinX, 511);
}

TEST_F(QuadFillTest, QuadsOffThePageOrOnOneRowDrawNothingAndLeaveTheTableReset) {
  struct Case {
    const char* name;
    int16_t y[4];
  };
  const Case cases[] = {{"one row", {5, 5, 5, 5}}, {"above", {-30, -20, -1, -10}}, {"below", {200, 250, 210, 220}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a visible quad first, the table could still be in its initial state and the check
    // below would prove nothing about FillQuad resetting it.
    FillQuad(r_, {.V1 = {.X = 10, .Y = 10, .Colour = 0x0100},
                  .V2 = {.X = 60, .Y = 10, .Colour = 0x0100},
                  .V3 = {.X = 60, .Y = 40, .Colour = 0x0100},
                  .V4 = {.X = 10, .Y = 40, .Colour = 0x0100}});  // dirties the table
    std::fill_n(s_.CurrentPage, screen::kPageBytes, uint8_t{0});
    FillQuad(r_, {.V1 = {.X = 10, .Y = c.y[0], .Colour = 0x0100},
                  .V2 = {.X = 40, .Y = c.y[1], .Colour = 0x0200},
                  .V3 = {.X = 30, .Y = c.y[2], .Colour = 0x0300},
                  .V4 = {.X = 20, .Y = c.y[3], .Colour = 0x0400}});
    EXPECT_EQ(PixelsSet(), 0);
    // The reset has to take place even when FillQuad finds nothing to draw, so that no rows of the
    // previous quad remain.
    for (const EdgeRow& row : r_.EdgeTable) {
      EXPECT_EQ(row.MinX, kEdgeResetMinX);
      EXPECT_EQ(row.MaxX, kEdgeResetMaxX);
    }
  }
}

TEST_F(QuadFillTest, TriangleGivenAsPQRPFillsExactlyTheTriangle) {
  // P (10, 0), Q (20, 10), R (10, 10): row y covers columns 10..10 + y.
  const QuadVertex p{.X = 10, .Y = 0, .Colour = 0x0300};
  // Repeating P as the fourth corner makes the closing edge a single point, which adds no rows.
  FillQuad(r_,
           {.V1 = p, .V2 = {.X = 20, .Y = 10, .Colour = 0x0300}, .V3 = {.X = 10, .Y = 10, .Colour = 0x0300}, .V4 = p});
  for (int y = 0; y <= 10; ++y)
    for (int x = 9; x <= 21; ++x) EXPECT_EQ(Pixel(x, y), (x >= 10 && x <= 10 + y) ? 3 : 0) << x << "," << y;
  // Row y holds y + 1 pixels, and 1 + 2 + ... + 11 = 66.
  EXPECT_EQ(PixelsSet(), 66);
}

TEST_F(QuadFillTest, RowsOffThePageAreClippedWithTheirUnclippedColours) {
  // Colour 0 at y = -10 rising by half an index a row to 110.0 at y = 210.
  for (bool tested : {false, true}) {
    SCOPED_TRACE(tested ? "FillQuadTested" : "FillQuad");
    // With base 0 the tested fill writes where the old index exceeds the new one, so a page of 255
    // lets it paint each pixel of the quad.
    std::fill_n(s_.CurrentPage, screen::kPageBytes, static_cast<uint8_t>(tested ? 255 : 0));
    const Quad quad{.V1 = {.X = 10, .Y = -10, .Colour = 0x0000},
                    .V2 = {.X = 20, .Y = -10, .Colour = 0x0000},
                    .V3 = {.X = 20, .Y = 210, .Colour = 0x6E00},
                    .V4 = {.X = 10, .Y = 210, .Colour = 0x6E00}};
    if (tested) {
      FillQuadTested(r_, quad, 0);
    } else {
      FillQuad(r_, quad);
    }
    // The colour rises by 0x6E00 / 220 = 128 a row, starting above the page: row 0 already shows
    // 10 * 128 / 256 = 5. Starting the ramp at the first visible row would give 0 there.
    for (int y : {0, 1, 100, 199}) {
      EXPECT_EQ(Pixel(10, y), (y + 10) / 2) << y;
      EXPECT_EQ(Pixel(20, y), (y + 10) / 2) << y;
    }
    EXPECT_EQ(Pixel(9, 0), tested ? 255 : 0);
    EXPECT_EQ(Pixel(21, 199), tested ? 255 : 0);
    EXPECT_TRUE(GuardsIntact());
  }
}

}  // namespace
}  // namespace render3d
