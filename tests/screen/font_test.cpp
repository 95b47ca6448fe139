/*
 * Checks the 7x7 font table, the mapping from characters to glyph numbers, and the text drawing
 * that rests on both. The table tests read glyph bytes directly, while the drawing tests share a
 * fixture that enters graphics mode and allocates two pages. Each drawing is returned as a copy of
 * the whole 64000-byte page, so two results can be compared even when the same page is used again.
 */
#include "screen/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace {

// Glyph numbers start at 1, so glyph 27 begins at byte 26 * 49 = 1274; passing 0 would point
// before the table.
const uint8_t* Glyph(int k) { return screen::Font7x7.data() + (k - 1) * 49; }

TEST(Font7x7, EveryGlyphKeepsTheRules) {
  std::set<std::vector<uint8_t>> distinct;
  for (int k = 1; k <= 39; ++k) {
    const uint8_t* g = Glyph(k);
    int strokes = 0;
    for (int i = 0; i < 49; ++i) {
      EXPECT_LE(g[i], 2) << "glyph " << k << " byte " << i;
      // Indices 0 to 6 are the top row and multiples of 7 the left column. Keeping them 0 leaves a
      // gap between characters set 7 pixels apart.
      if (i < 7 || i % 7 == 0) {
        EXPECT_EQ(g[i], 0) << "glyph " << k << " byte " << i << " in the top row or left column";
      }
      strokes += g[i] == 2;
    }
    if (k == 39) {
      EXPECT_EQ(std::vector<uint8_t>(g, g + 49), std::vector<uint8_t>(49, 0));
    } else {
      EXPECT_GT(strokes, 0) << "glyph " << k << " has no stroke";
    }
    distinct.insert(std::vector<uint8_t>(g, g + 49));
  }
  // The set drops duplicates, so a size of 39 proves that no two glyphs are alike.
  EXPECT_EQ(distinct.size(), 39u);
}

TEST(GlyphIndex, MapsTheCharacterSet) {
  struct Case {
    char ch;
    int glyph;
  };
  // '@', '[', '`' and '{' are the ASCII neighbours of the letter ranges and catch bounds that are
  // off by one. 0xC1 and 0xE1 are 'A' and 'a' with the top bit set, which must not fold onto the
  // letters.
  const Case cases[] = {{'A', 1},
                        {'Z', 26},
                        {'a', 1},
                        {'m', 13},
                        {'z', 26},
                        {'1', 27},
                        {'9', 35},
                        {'0', 36},
                        {'+', 37},
                        {'.', 38},
                        {' ', 39},
                        {',', 39},
                        {'-', 39},
                        {'@', 39},
                        {'[', 39},
                        {'`', 39},
                        {'{', 39},
                        {'\0', 39},
                        {static_cast<char>(0xC1), 39},
                        {static_cast<char>(0xE1), 39}};
  for (const auto& c : cases) EXPECT_EQ(screen::GlyphIndex(c.ch), c.glyph) << static_cast<int>(c.ch);
  for (char ch = 'a'; ch <= 'z'; ++ch)
    EXPECT_EQ(screen::GlyphIndex(ch), screen::GlyphIndex(static_cast<char>(ch - 32)));
}

class DrawTextTest : public ::testing::Test {
 protected:
  DrawTextTest() {
    screen::InitScreenUnit(s_);
    screen::EnterGraphicsMode(s_);
    screen::AllocatePages(s_, 2);
  }
  std::vector<uint8_t> Draw(int page, int16_t x, int16_t y, std::string_view text, uint8_t background) {
    // The page must be selected first, because the clear and the drawing name no page of their
    // own.
    screen::SelectPage(s_, static_cast<uint8_t>(page));
    screen::ClearPage(s_, background);
    screen::DrawText(s_, x, y, text);
    return std::vector<uint8_t>(s_.CurrentPage, s_.CurrentPage + 64000);
  }
  platform::Machine pc_;
  screen::Screen s_{pc_};
};

TEST_F(DrawTextTest, LowerCaseDrawsLikeUpperCase) {
  EXPECT_EQ(Draw(1, 3, 4, "the quick brown fox jumps over a lazy dog", 159),
            Draw(2, 3, 4, "THE QUICK BROWN FOX JUMPS OVER A LAZY DOG", 159));
}

TEST_F(DrawTextTest, TenCharactersFromColumnZeroMarkColumnsOneToSixtyNine) {
  const auto page = Draw(1, 0, 20, "W0RLD+8.MX", 159);
  int min_x = 320, max_x = -1, min_y = 200, max_y = -1;
  for (int i = 0; i < 64000; ++i) {
    // Glyph bytes are at most 2, so a pixel still at 159 was not drawn on.
    if (page[static_cast<size_t>(i)] == 159) continue;
    EXPECT_TRUE(page[static_cast<size_t>(i)] == 1 || page[static_cast<size_t>(i)] == 2);
    min_x = std::min(min_x, i % 320), max_x = std::max(max_x, i % 320);
    min_y = std::min(min_y, i / 320), max_y = std::max(max_y, i / 320);
  }
  // The tenth glyph starts at column 9 * 7 = 63 and can reach 69; the empty left column of the
  // first one makes 1 the lowest.
  EXPECT_EQ(min_x, 1);
  EXPECT_EQ(max_x, 69);
  EXPECT_GE(min_y, 21);
  EXPECT_LE(max_y, 26);
}

TEST_F(DrawTextTest, UnknownCharactersDrawNothingButAdvance) {
  // The matching B shows that ',' and '-' advance as far as a space does.
  EXPECT_EQ(Draw(1, 10, 10, "A, -B", 159), Draw(2, 10, 10, "A   B", 159));
  const auto blank = Draw(1, 10, 10, " ,-@", 159);
  EXPECT_EQ(blank, std::vector<uint8_t>(64000, 159));
  EXPECT_EQ(Draw(1, 10, 10, "", 159), std::vector<uint8_t>(64000, 159));
}

TEST_F(DrawTextTest, EachCharacterIsItsGlyphAtSevenPixelSteps) {
  // On background 0 a page byte equals its glyph byte, whether zeros are skipped or written.
  const auto page = Draw(1, 100, 50, "10", 0);
  for (int i = 0; i < 2; ++i) {
    const uint8_t* g = Glyph(i == 0 ? 27 : 36);
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 7; ++c) EXPECT_EQ(page[static_cast<size_t>((50 + r) * 320 + 100 + 7 * i + c)], g[r * 7 + c]);
  }
}

}  // namespace
