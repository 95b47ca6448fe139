#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "data/assets.h"
#include "parts/show.h"
#include "screen/font.h"
#include "screen/palette.h"
#include "tests/parts/support/show_rig.h"

namespace {

using Rgb = std::array<uint8_t, 3>;
Rgb Entry(const std::array<uint8_t, 768>& dac, int i) { return {dac[i * 3], dac[i * 3 + 1], dac[i * 3 + 2]}; }

struct CreditsPart : ::testing::Test, parts::testing::ShowRig {};

TEST_F(CreditsPart, WritesTheRowsBesideThePictureAndFadesThemIn) {
  // What the greetings leave: the picture at the left, colour 0 elsewhere;
  // and font colours that are not the credits' own.
  uint8_t* screen = screen::ScreenPage(s);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) screen[y * 320 + x] = x < 119 ? static_cast<uint8_t>(100 + (x + y) % 50) : 0;
  screen::SetColour(s, 1, 63, 0, 20);
  screen::SetColour(s, 2, 10, 40, 63);
  // The same rows drawn on page 1 over the same screen, to compare with.
  screen::CopyPage(screen, s.PageTable[1]);
  screen::SelectPage(s, 1);
  for (int16_t row = 0; row < 11; ++row)
    screen::DrawText(s, 120, static_cast<int16_t>(15 * row), data::RowText(data::CreditRows[row]));

  std::vector<std::array<Rgb, 2>> seen;
  EachRetrace([&](int64_t, const platform::Vga& vga) { seen.push_back({Entry(vga.Dac(), 1), Entry(vga.Dac(), 2)}); });
  pc.keyboard().Push({' ', platform::scan::kSpace});  // changes nothing
  parts::CreditsPart(show);

  EXPECT_EQ(pc.vga().RetracesEndedSinceGraphics(pc.Now()), 64);
  EXPECT_EQ(Entry(pc.vga().Dac(), 1), (Rgb{35, 35, 35}));
  EXPECT_EQ(Entry(pc.vga().Dac(), 2), (Rgb{63, 63, 63}));
  // Retrace i shows the colours of step i: both start black, grey is
  // reached at 35 and white at 63.
  ASSERT_EQ(seen.size(), 64u);
  for (uint8_t i = 0; i < 64; ++i) {
    const uint8_t grey = std::min<uint8_t>(i, 35);
    const uint8_t white = std::min<uint8_t>(i, 63);
    ASSERT_EQ(seen[i][0], (Rgb{grey, grey, grey})) << int{i};
    ASSERT_EQ(seen[i][1], (Rgb{white, white, white})) << int{i};
  }
  EXPECT_EQ(std::memcmp(screen, s.PageTable[1], screen::kPageBytes), 0);
  EXPECT_TRUE(std::any_of(screen, screen + 7 * 320, [](uint8_t p) { return p == 2; }));  // the first heading
  EXPECT_EQ(s.CurrentPage, s.PageTable[1]);
  EXPECT_TRUE(pc.BiosPeekKey().has_value());
}

}  // namespace
