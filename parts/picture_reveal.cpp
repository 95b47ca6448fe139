// The picture reveal: a white flash, the full-screen picture uncovered in
// 32 strips of 10 columns, and two of its colours flashed and settled.
#include "data/assets.h"
#include "parts/show.h"
#include "screen/draw.h"
#include "screen/palette.h"

namespace parts {

namespace {

constexpr uint8_t kFirstFlashColour = 197;
constexpr uint8_t kSecondFlashColour = 198;

// Lowers each component of `entry` by one while it is above its floor.
void LowerTowards(screen::Palette& working, uint8_t entry, uint8_t red, uint8_t green, uint8_t blue) {
  const uint8_t floor[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c) {
    uint8_t& v = working[entry * 3 + c];
    if (v > floor[c]) --v;
  }
}

}  // namespace

void PictureRevealPart(Show& show) {
  screen::Screen& s = show.screen;

  screen::FadeToColour(s, 0, 159, 63, 63, 63);
  screen::FadeToColour(s, 0, 159, 0, 0, 0);

  // Page 1 (selected by the title) receives the picture; the screen is
  // cleared to the black background colour.
  screen::ClearPage(s, data::BackgroundColour);
  screen::SetPaletteRange(s, 256, 0, data::PicturePalette.data());
  screen::PutBitmap(s, 0, 0, 320, 200, data::RevealPicture);
  screen::SelectPage(s, 0);
  screen::ClearPage(s, data::BackgroundColour);
  screen::SelectPage(s, 1);

  screen::SetColour(s, kFirstFlashColour, 11, 15, 23);
  screen::SetColour(s, kSecondFlashColour, 11, 15, 23);

  for (int16_t strip = 0; strip < 32; ++strip) {
    screen::WaitFrames(s, 5);
    screen::CopyRect(s.PageTable[1], screen::ScreenPage(s), static_cast<int16_t>(10 * strip), 0,
                     static_cast<int16_t>(10 * strip + 9), 199);
  }

  screen::WaitFrames(s, 50);
  screen::FadeToColour(s, kFirstFlashColour, kSecondFlashColour, 63, 63, 63);

  screen::Palette working{};
  screen::ReadPalette(s, working.data());
  for (int frame = 0; frame < 64; ++frame) {
    LowerTowards(working, kSecondFlashColour, 7, 9, 13);
    LowerTowards(working, kFirstFlashColour, 51, 51, 39);
    screen::WaitRetrace(s);
    const uint8_t* first = &working[kFirstFlashColour * 3];
    const uint8_t* second = &working[kSecondFlashColour * 3];
    screen::SetColour(s, kFirstFlashColour, first[0], first[1], first[2]);
    screen::SetColour(s, kSecondFlashColour, second[0], second[1], second[2]);
  }
}

}  // namespace parts
