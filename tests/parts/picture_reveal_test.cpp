#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "data/assets.h"
#include "parts/show.h"
#include "screen/palette.h"
#include "tests/parts/support/show_rig.h"

namespace {

// The state the title zoom leaves: screen 0, page 1 selected, and the
// picture palette loaded by the driver.
struct PictureReveal : ::testing::Test, parts::testing::ShowRig {
  PictureReveal() {
    screen::SelectPage(s, 1);
    screen::SetPaletteRange(s, 256, 0, data::PicturePalette.data());
  }
};

using Rgb = std::array<uint8_t, 3>;
Rgb Entry(const std::array<uint8_t, 768>& dac, int i) { return {dac[i * 3], dac[i * 3 + 1], dac[i * 3 + 2]}; }

// How many columns from the left show the picture while the rest shows the
// background colour; -1 when the screen is not of that shape.
int RevealedWidth(const uint8_t* screen) {
  int width = 0;
  while (width < 320) {
    bool picture = true;
    for (int y = 0; y < 200 && picture; ++y) picture = screen[y * 320 + width] == data::RevealPicture[y * 320 + width];
    if (!picture) break;
    ++width;
  }
  for (int y = 0; y < 200; ++y)
    for (int x = width; x < 320; ++x)
      if (screen[y * 320 + x] != data::BackgroundColour) return -1;
  return width;
}

TEST_F(PictureReveal, RunsInFullWithAKeyWaiting) {
  pc.keyboard().Push({' ', platform::scan::kSpace});
  parts::PictureRevealPart(show);
  EXPECT_EQ(Retraces(), 63 + 63 + 192 + 51 + 52 + 64);
  EXPECT_TRUE(pc.BiosPeekKey().has_value());
}

TEST_F(PictureReveal, StripsUncoverThePictureInFlashColours) {
  std::vector<int> widths;
  std::vector<std::array<Rgb, 2>> flash;
  std::vector<Rgb> black;
  EachRetrace([&](int64_t, const platform::Vga& vga) {
    widths.push_back(RevealedWidth(vga.Memory().data()));
    black.push_back(Entry(vga.Dac(), 0));
    flash.push_back({Entry(vga.Dac(), 197), Entry(vga.Dac(), 198)});
  });
  parts::PictureRevealPart(show);
  ASSERT_EQ(widths.size(), 485u);

  // The screen, all colour 0, flashes white and back: the write after
  // retrace k is seen at retrace k + 1.
  EXPECT_EQ(black[62], (Rgb{62, 62, 62}));
  EXPECT_EQ(black[63], (Rgb{63, 63, 63}));
  EXPECT_EQ(black[125], (Rgb{1, 1, 1}));
  EXPECT_EQ(black[126], (Rgb{0, 0, 0}));
  // The strips: strip s is copied after retrace 126 + 6s + 5 and seen from
  // the next one on.
  for (size_t k = 126; k < 485; ++k) {
    int want = k < 318 ? 10 * static_cast<int>((k - 126) / 6) : 320;
    ASSERT_EQ(widths[k], want) << "retrace " << k;
  }
  for (size_t k = 127; k < 318 + 51; ++k) {
    ASSERT_EQ(flash[k][0], (Rgb{11, 15, 23})) << "retrace " << k;
    ASSERT_EQ(flash[k][1], (Rgb{11, 15, 23})) << "retrace " << k;
  }
  // Both flash to white, then settle on their own shades.
  EXPECT_EQ(flash[318 + 51 + 52][0], (Rgb{63, 63, 63}));
  EXPECT_EQ(flash[318 + 51 + 52][1], (Rgb{63, 63, 63}));

  const auto& dac = pc.vga().Dac();
  for (int i = 0; i < 256; ++i) {
    Rgb want = i == 197 ? Rgb{51, 51, 39} : i == 198 ? Rgb{7, 9, 13} : Entry(data::PicturePalette, i);
    ASSERT_EQ(Entry(dac, i), want) << "entry " << i;
  }
  EXPECT_EQ(RevealedWidth(s.PageTable[1]), 320);
  EXPECT_EQ(s.CurrentPage, s.PageTable[1]);
}

TEST_F(PictureReveal, FlashColoursSettleAtTheirOwnPace) {
  std::vector<std::array<Rgb, 2>> flash;
  EachRetrace([&](int64_t, const platform::Vga& vga) {
    flash.push_back({Entry(vga.Dac(), 197), Entry(vga.Dac(), 198)});
  });
  parts::PictureRevealPart(show);
  // The write after settling frame f (1..64) is seen at retrace 421 + f.
  constexpr size_t kSettle = 421;
  EXPECT_EQ(flash[kSettle + 24][0], (Rgb{51, 51, 39}));
  EXPECT_EQ(flash[kSettle + 23][0], (Rgb{51, 51, 40}));
  EXPECT_EQ(flash[kSettle + 56][1], (Rgb{7, 9, 13}));
  EXPECT_EQ(flash[kSettle + 55][1], (Rgb{8, 9, 13}));
}

}  // namespace
