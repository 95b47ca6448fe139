/*
 * Checks the lens effect from its pieces up to the whole part: the table of source offsets, the
 * path, the drawing of one lens, then LensPart run on an emulated machine. A table entry is added
 * to a pixel's own screen offset to find the picture byte shown there, so a table of zeros shows
 * the picture unchanged. The drawing tests rely on that to isolate clipping and wrapping, while
 * the last test builds the real table and picture and draws the expected screen itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "data/assets.h"
#include "parts/lens_unit.h"
#include "parts/show.h"
#include "screen/palette.h"
#include "tests/parts/support/show_rig.h"

namespace {

using parts::testing::ShowRig;

// Entries start at 0, so one that the builder leaves alone means no displacement.
std::vector<int16_t> BuiltTable() {
  std::vector<int16_t> table(parts::kLensTableEntries, 0);
  parts::BuildLensTable(table.data(), parts::kLensRadius);
  return table;
}

// An entry is 320 * vertical + horizontal, with |horizontal| < 160.
struct Split {
  int v, h;
  bool operator==(const Split&) const = default;
};
// Rounds to the nearest row because the horizontal part may be negative: 300 is one row down and
// 20 columns left. 300 / 320.0 rounds to 1 and leaves -20, where integer division would give 0 and
// 300.
Split SplitEntry(int16_t e) {
  const int v = static_cast<int>(std::lround(e / 320.0));
  return {v, e - 320 * v};
}

TEST(LensTable, IsSymmetricWithAnUntouchedBorder) {
  const std::vector<int16_t> t = BuiltTable();
  auto at = [&](int r, int c) { return t[r * parts::kLensSize + c]; };
  // The centre is at 89, so mirroring covers 0..178 and index 179 has no partner.
  for (int i = 0; i < 180; ++i) {
    ASSERT_EQ(at(179, i), 0) << i;
    ASSERT_EQ(at(i, 179), 0) << i;
  }
  // The bounds start inverted, so a table without any displacement fails the checks below.
  int top = 180, bottom = -1, left = 180, right = -1;
  for (int r = 0; r < 180; ++r)
    for (int c = 0; c < 180; ++c)
      if (at(r, c) != 0) {
        top = std::min(top, r), bottom = std::max(bottom, r);
        left = std::min(left, c), right = std::max(right, c);
      }
  // Both spans are centred on 89: 81 rows either way, 83 columns either way.
  EXPECT_EQ(top, 8);
  EXPECT_EQ(bottom, 170);
  EXPECT_EQ(left, 6);
  EXPECT_EQ(right, 172);
  // Mirrored about row 89 the vertical part changes sign, about column 89
  // the horizontal part.
  for (int r = 0; r <= 178; ++r)
    for (int c = 0; c <= 178; ++c) {
      const Split e = SplitEntry(at(r, c));
      ASSERT_EQ(SplitEntry(at(178 - r, c)), (Split{-e.v, e.h})) << r << "," << c;
      ASSERT_EQ(SplitEntry(at(r, 178 - c)), (Split{e.v, -e.h})) << r << "," << c;
    }
  // v = -10, h = -20: k = 1.6020, so the pixel shows the one at
  // (half(-16), half(-32)) = (-8, -16) from the centre: 2 rows lower and 4
  // columns right.
  EXPECT_EQ(at(80, 70), 2 * 320 + 4);
  EXPECT_EQ(at(89, 89), 0);  // the centre shows itself
}

TEST(LensPath, StartsAt69_73AndClosesWithALargerStep) {
  parts::LensUnit lens;
  parts::BuildLensPath(lens);
  EXPECT_EQ(lens.LensPathX[1], 69);
  EXPECT_EQ(lens.LensPathY[1], 73);
  // The path occupies entries 1 to 399, so entry 0 is skipped. With X at most 133, a lens 180 wide
  // ends at column 312, inside its row; Y may reach 140, where the lens has to be cut at row 200.
  EXPECT_EQ(*std::min_element(lens.LensPathX.begin() + 1, lens.LensPathX.end()), 1);
  EXPECT_EQ(*std::max_element(lens.LensPathX.begin() + 1, lens.LensPathX.end()), 133);
  EXPECT_EQ(*std::min_element(lens.LensPathY.begin() + 1, lens.LensPathY.end()), 0);
  EXPECT_EQ(*std::max_element(lens.LensPathY.begin() + 1, lens.LensPathY.end()), 140);
  for (int i = 1; i < 399; ++i) {
    ASSERT_LE(std::abs(lens.LensPathX[i + 1] - lens.LensPathX[i]), 2) << i;
    ASSERT_LE(std::abs(lens.LensPathY[i + 1] - lens.LensPathY[i]), 4) << i;
  }
  // From point 399 back to point 1 the lens moves 4 columns and 6 rows, beyond the limits of 2 and
  // 4 held between neighbours.
  EXPECT_EQ(lens.LensPathX[1] - lens.LensPathX[399], 4);
  EXPECT_EQ(lens.LensPathY[1] - lens.LensPathY[399], 6);
}

// A lens over a picture whose every byte differs from its neighbours', with
// a table of its own.
struct LensOnPattern {
  std::vector<int16_t> table = std::vector<int16_t>(parts::kLensTableEntries, 0);
  std::vector<uint8_t> picture = std::vector<uint8_t>(parts::kLensPictureBytes);
  // Longer than the 64,000 visible bytes, so a write below the last row shows up as a lost 0xEE.
  std::vector<uint8_t> screen = std::vector<uint8_t>(65536, 0xEE);
  parts::LensUnit lens;

  // The lens is given pointers into this object's own vectors, which must therefore outlive every
  // draw.
  LensOnPattern(int16_t x, int16_t y) {
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i % 251 + 1);
    lens.LensTable = table.data();
    lens.LensPicture = picture.data();
    lens.LensX = x;
    lens.LensY = y;
  }
};

TEST(DrawLens, StopsAtTheBottomOfTheScreen) {
  LensOnPattern l(100, 140);
  parts::DrawLens(l.lens, l.screen.data());
  for (int i = 0; i < 65536; ++i) {
    const int y = i / 320, x = i % 320;
    const bool inside = y >= 140 && y < 200 && x >= 100 && x < 280;
    ASSERT_EQ(l.screen[i], inside ? l.picture[i] : 0xEE) << x << "," << y;
  }
}

TEST(DrawLens, SourceOffsetsWrapWithinThePicture) {
  LensOnPattern high(0, 0);
  // Offset -1 wraps to 65535. The pattern has 25 there and 1 at offset 0, so 201 on the screen
  // proves the wrap.
  high.picture[65535] = 201;
  high.table[0] = -1;  // row 0, column 0 reads offset -1
  parts::DrawLens(high.lens, high.screen.data());
  EXPECT_EQ(high.screen[0], 201);

  LensOnPattern low(133, 140);
  low.picture[456] = 202;
  // Lens row 59 is screen row 199, and 65,992 - 65,536 = 456, the byte marked above.
  low.table[59 * 180 + 179] = 2000;  // the last pixel drawn: 63,992 + 2,000
  parts::DrawLens(low.lens, low.screen.data());
  EXPECT_EQ(low.screen[199 * 320 + 133 + 179], 202);
  EXPECT_TRUE(std::all_of(low.screen.begin() + 64000, low.screen.end(), [](uint8_t b) { return b == 0xEE; }));
}

screen::Palette Scaled(uint8_t percent) {
  screen::Palette p;
  // The product is an int, so it cannot wrap before the division, which rounds down: at 1 percent
  // a component below 100 becomes 0.
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(percent * data::PicturePalette[i] / 100);
  return p;
}

TEST(LensPart, RunsWipeAndEightHundredFramesThenFreesItsBuffers) {
  ShowRig rig;
  const size_t blocks = rig.pc.heap().Pool().BlockCount();
  int dac_data_writes = 0;
  rig.pc.Ports().SetObserver([&](const platform::PortAccess& a) {
    dac_data_writes += a.kind == platform::PortAccess::Out8 && a.port == platform::kDacDataPort;
  });
  parts::LensPart(rig.show);
  EXPECT_EQ(rig.Retraces(), 21 + 640 + 800);
  EXPECT_EQ(rig.Retraces(), 1461);
  // The black-out and the first 100 frames write the DAC, the rest do not.
  EXPECT_EQ(dac_data_writes, 768 * 101);
  EXPECT_EQ(rig.pc.vga().Dac(), data::PicturePalette);
  EXPECT_EQ(rig.pc.heap().Pool().BlockCount(), blocks);
}

TEST(LensPart, AKeyWaitingOnEntrySkipsItWhole) {
  ShowRig rig;
  uint8_t* screen = screen::ScreenPage(rig.s);
  // Values 1 to 7, never 0, so clearing the screen would be noticed as well as drawing on it.
  for (int i = 0; i < screen::kPageBytes; ++i) screen[i] = static_cast<uint8_t>(i % 7 + 1);
  const std::vector<uint8_t> before(screen, screen + screen::kPageBytes);
  const auto dac = rig.pc.vga().Dac();
  rig.pc.keyboard().Push({' ', platform::scan::kSpace});
  rig.pc.heap().Pool().SetBudget(rig.pc.heap().Pool().InUse());  // any allocation would fail
  EXPECT_NO_THROW(parts::LensPart(rig.show));
  EXPECT_EQ(rig.Retraces(), 0);
  EXPECT_EQ(std::vector<uint8_t>(screen, screen + screen::kPageBytes), before);
  EXPECT_EQ(rig.pc.vga().Dac(), dac);
  EXPECT_TRUE(rig.pc.BiosPeekKey().has_value());
}

TEST(LensPart, AKeyDuringTheWipeLeavesOneFrameAtOnePercent) {
  ShowRig rig;
  const size_t blocks = rig.pc.heap().Pool().BlockCount();
  // Retrace 300 falls among the 661 before the first lens frame. The key does not cut those short,
  // and one frame still follows.
  rig.KeyAtRetrace(300);
  parts::LensPart(rig.show);
  EXPECT_EQ(rig.Retraces(), 21 + 640 + 1);
  EXPECT_EQ(rig.pc.vga().Dac(), Scaled(1));
  EXPECT_EQ(rig.pc.heap().Pool().BlockCount(), blocks);
  EXPECT_TRUE(rig.pc.BiosPeekKey().has_value());

  // The screen: the picture with one lens frame at path point 1.
  std::vector<int16_t> table = BuiltTable();
  std::vector<uint8_t> picture(parts::kLensPictureBytes, 0);
  parts::PutIntoLensPicture(picture.data(), 75, 60, 179, 81, data::LensBitmap);
  // Copied so that the lens reads undisplaced pixels; drawn in place, it could pick up bytes it
  // had already overwritten.
  std::vector<uint8_t> want(picture);
  parts::LensUnit lens;
  lens.LensTable = table.data();
  lens.LensPicture = picture.data();
  lens.LensX = 69;
  lens.LensY = 73;
  parts::DrawLens(lens, want.data());
  const uint8_t* screen = screen::ScreenPage(rig.s);
  for (int i = 0; i < screen::kPageBytes; ++i) ASSERT_EQ(screen[i], want[i]) << i;
}

}  // namespace
