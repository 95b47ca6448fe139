// The title: five rows of text in a 70 x 70 block, shown in the middle of
// the screen while its two colours fade in, then zoomed up to 212 x 139.
#include "data/assets.h"
#include "parts/show.h"
#include "screen/draw.h"
#include "screen/font.h"
#include "screen/palette.h"

namespace parts {

namespace {

constexpr int16_t kBlockSize = 70;
constexpr size_t kBlockBytes = kBlockSize * kBlockSize;

// One step of the fade-in: entry 2 rises towards white, entry 1 moves
// towards grey 35 from either side.
void StepTitleColours(screen::Palette& working) {
  for (int c = 0; c < 3; ++c) {
    uint8_t& white = working[2 * 3 + c];
    if (white < 63) ++white;
    uint8_t& grey = working[1 * 3 + c];
    if (grey < 35) {
      ++grey;
    } else if (grey > 35) {
      --grey;
    }
  }
}

}  // namespace

void TitleZoomPart(Show& show) {
  screen::Screen& s = show.screen;

  // The text block, drawn on page 1 and grabbed into a buffer of its own.
  screen::SelectPage(s, 1);
  screen::ClearPage(s, data::BackgroundColour);
  for (int16_t r = 0; r < 5; ++r)
    screen::DrawText(s, 0, static_cast<int16_t>(15 * r), data::RowText(data::TitleRows[r]));
  uint8_t* block = show.pc.heap().Allocate(kBlockBytes, "TitleZoomPart");
  screen::GrabRect(s, 0, 0, kBlockSize - 1, kBlockSize - 1, block);

  // The still block in the middle of the screen.
  screen::SelectPage(s, 2);
  screen::PutBitmap(s, 125, 65, kBlockSize, kBlockSize, block);
  screen::WaitRetrace(s);
  screen::CopyPage(s.PageTable[2], screen::ScreenPage(s));

  screen::Palette working{};
  screen::ReadPalette(s, working.data());
  for (int frame = 0; frame < 64; ++frame) {
    StepTitleColours(working);
    screen::WaitRetrace(s);
    screen::SetColour(s, 1, working[3], working[4], working[5]);
    screen::SetColour(s, 2, working[6], working[7], working[8]);
  }

  screen::ClearPage(s, 0);  // page 2; the screen keeps the block
  screen::SelectPage(s, 1);
  screen::WaitFrames(s, 130);

  // The zoom: each frame's rectangle covers the one before, so page 2 is
  // never cleared in between.
  for (int16_t i = 0; i < 36; ++i) {
    screen::ScaleBitmap(static_cast<int16_t>(120 - 2 * i), static_cast<int16_t>(90 - 2 * i),
                        static_cast<int16_t>(72 + 4 * i), static_cast<int16_t>(70 + 2 * i), kBlockSize, kBlockSize,
                        s.PageTable[2], block);
    screen::WaitRetrace(s);
    screen::CopyPage(s.PageTable[2], screen::ScreenPage(s));
  }

  show.pc.heap().Free(block);
  screen::ClearPage(s, data::BackgroundColour);  // page 1
  screen::SelectPage(s, 0);
  screen::ClearPage(s, 0);
  screen::SelectPage(s, 1);
}

}  // namespace parts
