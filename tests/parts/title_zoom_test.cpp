#include <gtest/gtest.h>

#include <vector>

#include "parts/show.h"
#include "screen/palette.h"
#include "tests/parts/support/show_rig.h"

namespace {

struct TitleZoom : ::testing::Test, parts::testing::ShowRig {
  TitleZoom() { screen::BlackOutPalette(s); }
};

// The smallest rectangle holding every non-zero byte of a page.
struct Box {
  int x1 = 320, y1 = 200, x2 = -1, y2 = -1;
  bool Solid = true;  // every byte inside is non-zero
  bool operator==(const Box&) const = default;
};

Box NonZeroBox(const uint8_t* page) {
  Box b;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (page[y * 320 + x] != 0) {
        b.x1 = std::min(b.x1, x);
        b.x2 = std::max(b.x2, x);
        b.y1 = std::min(b.y1, y);
        b.y2 = std::max(b.y2, y);
      }
  for (int y = b.y1; y <= b.y2; ++y)
    for (int x = b.x1; x <= b.x2; ++x)
      if (page[y * 320 + x] == 0) b.Solid = false;
  return b;
}

TEST_F(TitleZoom, RunsInFullWithAKeyWaitingAndReleasesItsBlock) {
  pc.keyboard().Push({' ', platform::scan::kSpace});
  size_t heap_before = pc.heap().Pool().InUse();
  parts::TitleZoomPart(show);
  EXPECT_EQ(Retraces(), 1 + 64 + 131 + 36);
  EXPECT_TRUE(pc.BiosPeekKey().has_value());
  EXPECT_EQ(pc.heap().Pool().InUse(), heap_before);
}

TEST_F(TitleZoom, StillBlockThenZoomToItsLastRectangle) {
  // What the viewer sees at each retrace, as the box of non-zero pixels.
  std::vector<Box> seen;
  EachRetrace([&](int64_t, const platform::Vga& vga) { seen.push_back(NonZeroBox(vga.Memory().data())); });
  parts::TitleZoomPart(show);
  ASSERT_EQ(seen.size(), 232u);

  // From the first retrace after the block was copied to the end of the
  // wait: the 70 x 70 block at (125, 65).
  for (size_t k = 1; k <= 196; ++k) ASSERT_EQ(seen[k], (Box{125, 65, 194, 134})) << "retrace " << k;
  // The first zoom frame, 25 rows lower, and the last one.
  EXPECT_EQ(seen[197], (Box{120, 90, 191, 158}));
  EXPECT_EQ(seen[231], (Box{52, 22, 259, 158}));  // zoom frame 34
  EXPECT_EQ(NonZeroBox(s.PageTable[2]), (Box{50, 20, 261, 158}));

  // The end state: the screen black, page 1 all background, page 1 selected,
  // the two text colours grey and white and everything else black.
  for (int i = 0; i < 64000; ++i) {
    ASSERT_EQ(screen::ScreenPage(s)[i], 0);
    ASSERT_EQ(s.PageTable[1][i], 159);
  }
  EXPECT_EQ(s.CurrentPage, s.PageTable[1]);
  const auto& dac = pc.vga().Dac();
  for (int i = 0; i < 768; ++i) {
    uint8_t want = i / 3 == 1 ? 35 : i / 3 == 2 ? 63 : 0;
    ASSERT_EQ(dac[i], want) << "component " << i;
  }
}

TEST_F(TitleZoom, TextColoursFadeInFromBlack) {
  std::vector<std::array<uint8_t, 6>> colours;
  EachRetrace([&](int64_t, const platform::Vga& vga) {
    const auto& d = vga.Dac();
    colours.push_back({d[3], d[4], d[5], d[6], d[7], d[8]});
  });
  parts::TitleZoomPart(show);
  // The write after fade retrace f (1..64) is seen at retrace f + 1.
  using C = std::array<uint8_t, 6>;
  EXPECT_EQ(colours[2], (C{1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(colours[36], (C{35, 35, 35, 35, 35, 35}));
  EXPECT_EQ(colours[37], (C{35, 35, 35, 36, 36, 36}));
  EXPECT_EQ(colours[64], (C{35, 35, 35, 63, 63, 63}));
}

}  // namespace
