// The greetings: two bands grow on a dark blue screen, the greeting texts
// scroll up beside the vertical band over ten bouncing lines, and a picture
// replaces the screen in 20 x 20 tiles.
#include "data/assets.h"
#include "parts/greetings_lines.h"
#include "parts/show.h"
#include "screen/draw.h"
#include "screen/font.h"
#include "screen/palette.h"

namespace parts {

namespace {

constexpr uint8_t kBandColour = 236;
constexpr uint8_t kCrossingColour = 237;
constexpr int kGreetingRowCount = 86;
constexpr int kGlyphSize = 7;
// Character k (from 1) of a text row sits at x = 7 * (k + kTextColumn).
constexpr int kTextColumn = 10;
constexpr int16_t kBottomRow = screen::kPageHeight - 1;
constexpr uint8_t kScratchPage = 3;

// Pixel row q of the glyph for `ch`.
const uint8_t* GlyphRow(char ch, int q) {
  return screen::Font7x7.data() + (screen::GlyphIndex(ch) - 1) * kGlyphSize * kGlyphSize + q * kGlyphSize;
}

// The horizontal band from the right edge to the left, then the vertical
// band from the bottom to the top, one line per retrace, on CurrentPage.
void DrawGreetBands(screen::Screen& s) {
  for (int16_t x = 319; x >= 0; --x) {
    screen::WaitRetrace(s);
    screen::VLine(s, x, 20, 60, kBandColour);
  }
  for (int16_t y = 199; y >= 0; --y) {
    screen::WaitRetrace(s);
    const uint8_t colour = y >= 20 && y <= 60 ? kCrossingColour : kBandColour;
    screen::HLine(s, 20, 70, y, colour);
  }
}

// Where the scroller is in GreetingRows: text row r, glyph pixel row q.
struct ScrollerPosition {
  uint8_t r = 0;
  uint8_t q = 0;
};

// The text layer (CurrentPage) rises one pixel row, and pixel row q of text
// row r is put into its bottom row.
void StepGreetText(screen::Screen& s, ScrollerPosition& at) {
  uint8_t* page = s.CurrentPage;
  screen::MoveBytes(page + screen::kPageWidth, page, screen::kPageBytes - screen::kPageWidth);
  for (int x = 0; x < screen::kPageWidth; ++x) page[kBottomRow * screen::kPageWidth + x] = 0;
  const uint8_t* row = data::GreetingRows[at.r];
  for (int k = 1; k <= row[0]; ++k) {
    PutGlyphRow(s, static_cast<int16_t>(kGlyphSize * (k + kTextColumn)), kBottomRow, kGlyphSize,
                GlyphRow(static_cast<char>(row[k]), at.q));
  }
  if (at.q == kGlyphSize - 1) {
    at.q = 0;
    at.r = static_cast<uint8_t>(at.r + 1);
  } else {
    at.q = static_cast<uint8_t>(at.q + 1);
  }
}

// Scroller frames until the text has run out or a key waits.
void RunGreetScroller(screen::Screen& s, GreetLines& lines) {
  ScrollerPosition at;
  screen::SelectPage(s, 2);
  do {
    StepGreetText(s, at);
    screen::CopyPage(s.PageTable[kScratchPage], s.PageTable[1]);
    screen::SelectPage(s, 1);
    MoveGreetLines(s, lines);
    screen::SelectPage(s, 2);
    screen::CopyPageMasked(s.PageTable[2], s.PageTable[1]);
    screen::WaitRetrace(s);
    screen::CopyPage(s.PageTable[1], screen::ScreenPage(s));
  } while (!(at.r >= kGreetingRowCount || screen::KeyWaiting(s)));
}

// The picture on page 1 replaces the screen in 160 tiles, column by column.
void RevealGreetTiles(screen::Screen& s) {
  for (int16_t c = 0; c < 16; ++c) {
    for (int16_t t = 0; t < 10; ++t) {
      screen::WaitFrames(s, 2);
      screen::CopyRect(s.PageTable[1], screen::ScreenPage(s), static_cast<int16_t>(20 * c),
                       static_cast<int16_t>(20 * t), static_cast<int16_t>(20 * c + 19),
                       static_cast<int16_t>(20 * t + 19));
    }
  }
}

// x or y is outside lo..hi: the velocity turns.
void Bounce(int16_t position, int16_t lo, int16_t hi, int16_t& velocity) {
  if (position > hi || position < lo) velocity = static_cast<int16_t>(-velocity);
}

}  // namespace

GreetLines InitialGreetLines(platform::Random& random) {
  GreetLines lines;
  for (GreetLine& l : lines) {
    l.x1 = static_cast<int16_t>(random.Next(245) + 75);
    l.y1 = static_cast<int16_t>(random.Next(135) + 65);
    l.x2 = static_cast<int16_t>(318 - random.Next(245));
    l.y2 = static_cast<int16_t>(198 - random.Next(135));
    l.dx1 = static_cast<int16_t>(random.Next(4));
    l.dx2 = static_cast<int16_t>(random.Next(4));
    l.dy1 = static_cast<int16_t>(random.Next(4));
    l.dy2 = static_cast<int16_t>(random.Next(4));
  }
  return lines;
}

void MoveGreetLines(screen::Screen& s, GreetLines& lines) {
  for (int i = 0; i < kGreetLineCount; ++i) {
    GreetLine& l = lines[i];
    screen::DrawLine(s, l.x1, l.y1, l.x2, l.y2, kGreetBackground);
    l.x1 = static_cast<int16_t>(l.x1 + l.dx1);
    l.y1 = static_cast<int16_t>(l.y1 + l.dy1);
    l.x2 = static_cast<int16_t>(l.x2 + l.dx2);
    l.y2 = static_cast<int16_t>(l.y2 + l.dy2);
    screen::DrawLine(s, l.x1, l.y1, l.x2, l.y2, GreetLineColour(i));
    Bounce(l.x1, 74, 319, l.dx1);
    Bounce(l.y1, 64, 199, l.dy1);
    Bounce(l.x2, 74, 319, l.dx2);
    Bounce(l.y2, 64, 199, l.dy2);
  }
}

void PutGlyphRow(screen::Screen& s, int16_t x, int16_t y, int16_t count, const uint8_t* source) {
  uint8_t* destination = s.CurrentPage + y * screen::kPageWidth + x;
  for (int16_t i = 0; i < count; ++i)
    if (source[i] != 0) destination[i] = source[i];
}

void GreetingsPart(Show& show) {
  screen::Screen& s = show.screen;

  screen::SelectPage(s, 1);
  screen::ClearPage(s, 0);
  screen::SelectPage(s, 2);
  screen::ClearPage(s, 0);
  screen::SetPaletteRange(s, 256, 0, data::PicturePalette.data());
  screen::SetColour(s, 1, 35, 35, 35);
  screen::SetColour(s, 2, 63, 63, 63);
  screen::AddScratchPage(s);
  screen::SelectPage(s, 0);
  screen::ClearPage(s, kGreetBackground);
  GreetLines lines = InitialGreetLines(show.pc.random());
  DrawGreetBands(s);
  screen::CopyPage(screen::ScreenPage(s), s.PageTable[kScratchPage]);

  RunGreetScroller(s, lines);

  // The lines of the last frame are painted over on the screen itself.
  screen::SelectPage(s, 0);
  for (const GreetLine& l : lines) screen::DrawLine(s, l.x1, l.y1, l.x2, l.y2, kGreetBackground);
  screen::SelectPage(s, 1);
  screen::ClearPage(s, 0);
  screen::PutBitmap(s, 0, 0, 119, 200, data::GreetingsBitmap);
  RevealGreetTiles(s);
  screen::FreeScratchPage(s);
}

}  // namespace parts
