// The scroll-in: page 1 is pushed down and out of the screen two rows a
// frame while the 88 x 200 bitmap slides in from the top, bottom rows first.
#include <cstring>

#include "data/assets.h"
#include "parts/scroll_in_rows.h"
#include "parts/show.h"

namespace parts {

namespace {

constexpr uint16_t kRowBytes = screen::kPageWidth;
// Bitmap row 198, the first pair of rows to come in.
constexpr uint16_t kFirstSourceOffset = 198 * kScrollInWidth;
constexpr uint16_t kSourceStep = 2 * kScrollInWidth;
constexpr int kFrames = 100;

}  // namespace

void ShiftPageDown(screen::Screen& s) {
  uint8_t* page = s.CurrentPage;
  // Row r goes to row r + 2, from row 197 up to row 0, so every source row
  // is read before it is overwritten.
  for (int row = screen::kPageHeight - 3; row >= 0; --row) {
    std::memcpy(page + (row + 2) * kRowBytes, page + row * kRowBytes, kRowBytes);
  }
  std::memset(page, 0, 2 * kRowBytes);
}

void InsertTopRows(screen::Screen& s, uint16_t offset, const uint8_t* bitmap) {
  std::memcpy(s.CurrentPage, bitmap + offset, kScrollInWidth);
  std::memcpy(s.CurrentPage + kRowBytes, bitmap + offset + kScrollInWidth, kScrollInWidth);
}

void ScrollInPart(Show& show) {
  screen::Screen& s = show.screen;
  screen::SelectPage(s, 1);
  uint16_t offset = kFirstSourceOffset;
  for (int frame = 0; frame < kFrames; ++frame) {
    ShiftPageDown(s);
    InsertTopRows(s, offset, data::ScrollInBitmap);
    screen::WaitRetrace(s);
    screen::CopyPage(s.PageTable[1], screen::ScreenPage(s));
    offset = static_cast<uint16_t>(offset - kSourceStep);  // wraps after the last frame, unused then
  }
}

}  // namespace parts
