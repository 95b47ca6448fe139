/*
 * Holds the built-in art, palettes and text tables to the properties that the drawing code and the
 * show depend on. Image bytes are first checked as plain data, against a set of allowed colours,
 * and then drawn through the screen unit onto a page and read back. Palettes are read as flat byte
 * triples and compared entry by entry, either with exact colours or with the direction a ramp must
 * take. Text tables pass through one reader that checks the length byte and padding of a row
 * before its text is compared.
 */
#include "data/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "screen/draw.h"
#include "screen/font.h"

namespace {

using data::PicturePalette;
using data::StartupPalette;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// A palette is a flat run of red, green and blue bytes, so entry 64 is read from bytes 192, 193
// and 194. The index must stay within 0 to 255.
Rgb Entry(const screen::Palette& p, int i) {
  return {p[static_cast<size_t>(i * 3)], p[static_cast<size_t>(i * 3 + 1)], p[static_cast<size_t>(i * 3 + 2)]};
}
int Sum(const Rgb& c) { return c.r + c.g + c.b; }

// Both ends belong to the set: Range(128, 130) holds three colours. A first above last gives an
// empty set.
std::set<int> Range(int first, int last) {
  std::set<int> s;
  for (int i = first; i <= last; ++i) s.insert(i);
  return s;
}
std::set<int> Union(std::initializer_list<std::set<int>> parts) {
  std::set<int> s;
  for (const auto& p : parts) s.insert(p.begin(), p.end());
  return s;
}

// The size counts pixels at one byte each, so it must be width times height of the bitmap behind
// the pointer, which carries no length itself.
struct ImageCase {
  const char* name;
  const uint8_t* pixels;
  int size;
  std::set<int> allowed;
  int least_colours;  // a picture, not a blank or a flat fill
};

TEST(BuiltInImages, UseOnlyTheirColoursAndEnoughOfThem) {
  const ImageCase cases[] = {
      {"RevealPicture", data::RevealPicture, 320 * 200, Union({{0, 1}, Range(128, 130), Range(132, 150), {197, 198}}),
       20},
      {"ScrollInBitmap", data::ScrollInBitmap, 88 * 200, Union({{0}, Range(219, 255)}), 24},
      {"GreetingsBitmap", data::GreetingsBitmap, 119 * 200, Union({{0, 32, 38, 128, 133, 204}, Range(209, 223)}), 14},
      {"LensBitmap", data::LensBitmap, 179 * 81, Union({{0}, Range(160, 182)}), 18},
  };
  for (const auto& c : cases) {
    // The set reduces the bitmap to its distinct colours, so the two checks below test membership
    // and variety without regard to how often a colour occurs.
    std::set<int> used(c.pixels, c.pixels + c.size);
    for (int colour : used) EXPECT_TRUE(c.allowed.count(colour)) << c.name << " uses colour " << colour;
    EXPECT_GE(static_cast<int>(used.size()), c.least_colours) << c.name;
  }
}

// The palette test below requires entries 197 and 198 to be black in PicturePalette, so a lost
// logo would not show in the palette checks. Counting the pixels catches it.
TEST(BuiltInImages, RevealPictureCarriesTheAnimatedLogoColours) {
  const int logo = static_cast<int>(std::count(data::RevealPicture, data::RevealPicture + 64000, 197));
  const int shadow = static_cast<int>(std::count(data::RevealPicture, data::RevealPicture + 64000, 198));
  EXPECT_GT(logo, 1000);
  EXPECT_GT(shadow, 300);
}

class OnPage : public ::testing::Test {
 protected:
  // Pages must be allocated before one can be selected, and the fill comes last so that a pixel
  // still holding BackgroundColour marks a place the drawing left alone.
  OnPage() {
    screen::InitScreenUnit(s_);
    screen::EnterGraphicsMode(s_);
    screen::AllocatePages(s_, 2);
    screen::SelectPage(s_, 2);
    screen::ClearPage(s_, data::BackgroundColour);
  }
  // The screen is constructed from the machine, and members are built in the order they are
  // declared, so pc_ has to stay above s_.
  platform::Machine pc_;
  screen::Screen s_{pc_};
};

TEST_F(OnPage, RevealPictureCoversTheWholePage) {
  screen::PutBitmap(s_, 0, 0, 320, 200, data::RevealPicture);
  EXPECT_TRUE(std::equal(data::RevealPicture, data::RevealPicture + 64000, s_.CurrentPage));
  // The page already equals the picture here, so this asks that the picture itself never uses
  // BackgroundColour; otherwise an unpainted pixel could pass for a painted one.
  EXPECT_EQ(std::count(s_.CurrentPage, s_.CurrentPage + 64000, data::BackgroundColour), 0);
}

TEST_F(OnPage, ScrollInBitmapLeavesTheBackgroundWhereItIsZero) {
  screen::PutBitmapMasked(s_, 0, 0, 88, 200, data::ScrollInBitmap);
  int zeros = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint8_t page = s_.CurrentPage[y * 320 + x];
      // Columns from 88 on lie outside the bitmap and count as zero, so the same comparison also
      // proves that nothing was drawn to its right.
      const uint8_t bitmap = x < 88 ? data::ScrollInBitmap[y * 88 + x] : 0;
      zeros += bitmap == 0;
      ASSERT_EQ(page, bitmap == 0 ? data::BackgroundColour : bitmap) << x << "," << y;
    }
  }
  // The banner is cut free: some of it is transparent, most of it is not.
  EXPECT_GT(zeros, 320 * 200 - 88 * 200);
  // The area beside the bitmap gives 64000 - 17600 = 46400 zeros by itself. A total below 55200
  // therefore leaves fewer than 8800 transparent pixels among the bitmap's 17600.
  EXPECT_LT(zeros, 320 * 200 - 88 * 200 / 2);
}

// Ten characters ending at column 69 span 70 columns, or 7 for each character. The search starts
// at -1, so a row that draws nothing fails as well.
TEST_F(OnPage, TenCharacterTitleRowEndsAtColumn69) {
  const uint8_t* row = data::TitleRows[2];
  ASSERT_EQ(row[0], 10);
  screen::DrawText(s_, 0, 0, data::RowText(row));
  int last = -1;
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 320; ++x)
      if (s_.CurrentPage[y * 320 + x] != data::BackgroundColour) last = std::max(last, x);
  EXPECT_EQ(last, 69);
}

TEST(PicturePalette, HasTheLayoutThePartsRelyOn) {
  EXPECT_EQ(Entry(PicturePalette, 0), (Rgb{0, 0, 0}));
  for (int i : Union({Range(151, 159), Range(183, 198)})) EXPECT_EQ(Entry(PicturePalette, i), (Rgb{0, 0, 0})) << i;
  // Two warm brown ramps from light to black, the second darker.
  for (int first : {1, 64}) {
    const int last = first == 1 ? 63 : 127;
    const Rgb top = Entry(PicturePalette, first);
    EXPECT_GT(top.r, top.g) << first;
    EXPECT_GT(top.g, top.b) << first;
    EXPECT_EQ(Entry(PicturePalette, last), (Rgb{0, 0, 0})) << last;
    // Neighbouring entries may be equal, but no channel may rise on the way from the light end to
    // black.
    for (int i = first + 1; i <= last; ++i) {
      const Rgb a = Entry(PicturePalette, i - 1);
      const Rgb b = Entry(PicturePalette, i);
      EXPECT_TRUE(b.r <= a.r && b.g <= a.g && b.b <= a.b) << i;
    }
  }
  EXPECT_LT(Sum(Entry(PicturePalette, 64)), Sum(Entry(PicturePalette, 1)));
  // Violet shades, growing lighter.
  for (int i = 160; i <= 182; ++i) {
    const Rgb c = Entry(PicturePalette, i);
    EXPECT_TRUE(c.b >= c.g && c.r >= c.g) << i;
    // Entry 160 opens the ramp, and 159 belongs to the black entries, so the comparison starts at
    // 161.
    if (i > 160) {
      EXPECT_GT(Sum(c), Sum(Entry(PicturePalette, i - 1))) << i;
    }
  }
  // The greetings background and its bands and lines: blues growing lighter.
  for (int i = 235; i <= 240; ++i) {
    const Rgb c = Entry(PicturePalette, i);
    EXPECT_TRUE(c.b > c.r && c.b > c.g) << i;
    if (i > 235) {
      EXPECT_GT(Sum(c), Sum(Entry(PicturePalette, i - 1))) << i;
    }
  }
  // The 768 bytes are 256 entries of three, and a VGA DAC component has six bits, which makes 63
  // the highest level.
  for (int i = 0; i < 768; ++i) EXPECT_LE(PicturePalette[static_cast<size_t>(i)], 63) << i;
}

TEST(StartupPalette, IsItsFourRamps) {
  for (int i = 0; i < 64; ++i) EXPECT_EQ(Entry(StartupPalette, i), (Rgb{i, i, i})) << i;
  // Entry 184 lies midway between 160 and 208: red is (62 + 1) / 2 = 31.5, stored as 32, and green
  // (4 + 19) / 2 = 11.5, stored as 12. Truncating instead of rounding would give 31 and 11.
  const struct {
    int index;
    Rgb colour;
  } ends[] = {
      {64, {63, 62, 62}},
      {159, {63, 3, 27}},
      {160, {62, 4, 26}},
      {208, {1, 19, 32}},
      {209, {0, 19, 32}},
      {255, {0, 0, 0}},
      // Halfway points that fall on a half: rounded up.
      {184, {32, 12, 29}},
      {232, {0, 10, 16}},
  };
  for (const auto& e : ends) EXPECT_EQ(Entry(StartupPalette, e.index), e.colour) << e.index;
  for (int i = 65; i <= 159; ++i) {
    const Rgb a = Entry(StartupPalette, i - 1);
    const Rgb b = Entry(StartupPalette, i);
    EXPECT_EQ(b.r, 63) << i;
    EXPECT_LE(b.g, a.g) << i;
    EXPECT_LE(b.b, a.b) << i;
  }
  for (int i = 0; i < 768; ++i) EXPECT_LE(StartupPalette[static_cast<size_t>(i)], 63) << i;
}

// ---------------------------------------------------------------------------
// Text tables
// ---------------------------------------------------------------------------

std::vector<std::string> Rows(const uint8_t* table, int rows, int bytes) {
  std::vector<std::string> out;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* row = table + r * bytes;
    // The first byte of a row is its text length, at most 10 in an 11-byte row. EXPECT is used
    // because the fatal ASSERT macros need a function that returns void.
    EXPECT_LE(row[0], bytes - 1) << "row " << r;
    // Bytes behind the text must be zero: with a length of 4 in an 11-byte row, bytes 5 to 10 are
    // checked.
    for (int k = 1 + row[0]; k < bytes; ++k) EXPECT_EQ(row[k], 0) << "row " << r << " byte " << k;
    out.emplace_back(data::RowText(row));
  }
  return out;
}

// The hyphen is left out on purpose of the check below, which accepts it separately and counts it
// over the three tables together.
bool Drawable(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '.';
}

TEST(TextTables, UseOnlyTheFontsCharactersAndTwoHyphens) {
  int hyphens = 0;
  const struct {
    const uint8_t* table;
    int rows, bytes;
  } tables[] = {{data::TitleRows[0], 5, 11}, {data::CreditRows[0], 11, 26}, {data::GreetingRows[0], 86, 25}};
  for (const auto& t : tables) {
    for (const auto& text : Rows(t.table, t.rows, t.bytes)) {
      hyphens += static_cast<int>(std::count(text.begin(), text.end(), '-'));
      for (char c : text) EXPECT_TRUE(Drawable(c) || c == '-') << "'" << c << "' in \"" << text << "\"";
    }
  }
  EXPECT_EQ(hyphens, 2);
}

TEST(TextTables, TitleRows) {
  const auto rows = Rows(data::TitleRows[0], 5, 11);
  EXPECT_EQ(rows[0], "   vexa");
  EXPECT_EQ(rows[1], " presents");
  EXPECT_EQ(rows[3], "  called");
  EXPECT_EQ(rows[4], "   orb");
  // A genre phrase of two words.
  EXPECT_EQ(std::count(rows[2].begin(), rows[2].end(), ' '), 1);
  EXPECT_NE(rows[2].front(), ' ');
  EXPECT_NE(rows[2].back(), ' ');
}

TEST(TextTables, CreditRows) {
  const auto rows = Rows(data::CreditRows[0], 11, 26);
  EXPECT_EQ(rows[0], "Main coding");
  EXPECT_EQ(rows[2], "Graphics");
  EXPECT_EQ(rows[4], "music");
  EXPECT_EQ(rows[6], "additional coding");
  for (int r : {1, 3, 5, 7}) {
    // A length of 25 fills the 26-byte row. With a space in front and none at the end, the text
    // sits against the right edge.
    EXPECT_EQ(rows[r].size(), 25u) << r;
    EXPECT_EQ(rows[r].front(), ' ') << r;
    EXPECT_NE(rows[r].back(), ' ') << r;
  }
  EXPECT_NE(rows[7].find(" + "), std::string::npos);
  EXPECT_TRUE(rows[8].empty());
  EXPECT_TRUE(rows[9].empty());
  EXPECT_EQ(rows[10].substr(0, 3), "   ");
  EXPECT_NE(rows[10][3], ' ');
  EXPECT_NE(rows[10].find("1995"), std::string::npos);
  EXPECT_NE(rows[10].find("vexa"), std::string::npos);
}

TEST(TextTables, GreetingRows) {
  const auto rows = Rows(data::GreetingRows[0], 86, 25);
  EXPECT_EQ(rows[0], "Some group greetings");
  EXPECT_EQ(rows[29], "some personal greetings");
  std::set<int> empty = Union({{1, 28, 30, 53, 55}, Range(57, 85)});
  std::set<std::string> names;
  for (int r = 0; r < 86; ++r) {
    EXPECT_EQ(rows[static_cast<size_t>(r)].empty(), empty.count(r) == 1) << "row " << r;
    if ((r >= 2 && r <= 27) || (r >= 31 && r <= 52)) names.insert(rows[static_cast<size_t>(r)]);
  }
  // The set drops duplicates, so reaching 48 requires the 26 group rows and the 22 personal rows
  // to be different from one another.
  EXPECT_EQ(names.size(), 26u + 22u);
}

}  // namespace
