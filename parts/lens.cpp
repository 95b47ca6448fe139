// The lens end part: the credits are wiped away, a picture is put on the
// screen under a black palette, and an elliptical lens glides over it along
// a Lissajous path while the palette brightens.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "data/assets.h"
#include "parts/lens_unit.h"
#include "screen/draw.h"
#include "screen/palette.h"

namespace parts {

namespace {

constexpr int kHalfLens = 90;
// How strongly the lens bends: a pixel at radius rho shows the picture at
// radius tan(1.55 atan rho) / 2, which is 1.29 times nearer near the centre.
constexpr double kLensCurve = 1.55;
constexpr uint16_t kVisibleBytes = screen::kPageBytes;

// Halves a 32-bit value by an arithmetic shift and keeps its low 16 bits:
// floor(t / 2), so -3 gives -2.
int16_t Half(int32_t t) { return static_cast<int16_t>(t >> 1); }

void SetLensEntry(int16_t* table, int row, int column, int value) {
  table[row * kLensSize + column] = static_cast<int16_t>(value);
}

// The wipe: the screen closes to colour 0 from both sides, one column pair
// every four retraces.
void WipeToBlack(screen::Screen& s) {
  for (int16_t i = 0; i < 160; ++i) {
    screen::WaitFrames(s, 3);
    screen::VLine(s, i, 0, 199, 0);
    screen::VLine(s, static_cast<int16_t>(319 - i), 0, 199, 0);
  }
}

}  // namespace

void BuildLensTable(int16_t* table, int16_t radius) {
  const double vertical_axis = radius - 2;
  const double horizontal_axis = radius;
  for (int v = -kHalfLens; v <= -1; ++v) {
    for (int h = -kHalfLens; h <= -1; ++h) {
      const double a = v / vertical_axis;
      const double b = h / horizontal_axis;
      const double rho2 = a * a + b * b;
      int16_t dv = 0;
      int16_t dh = 0;
      // Outside the ellipse the offsets stay 0 and the picture shows unbent. Inside, rho is never
      // 0, as v and h stop at -1.
      if (rho2 <= 1.0) {
        const double rho = std::sqrt(rho2);
        const double angle = kLensCurve * std::atan(rho);
        const double k = std::sin(angle) / std::cos(angle) / rho;
        // With radius 85, v = -40 and h = -1 give k of about 1.73: v * k truncates to -69, Half
        // makes it -35, and dv is -5. The upper entry is then +1600, five rows down towards the
        // centre.
        dv = static_cast<int16_t>(v - Half(static_cast<int32_t>(v * k)));
        dh = static_cast<int16_t>(h - Half(static_cast<int32_t>(h * k)));
      }
      const int top = v + kHalfLens;
      // v = -90 fills rows 0 and 178, while v = -1 fills row 89 from both halves. The two writes
      // agree because dv is 0 there: v * k truncates to -1 or -2, and Half turns either into -1.
      // Columns mirror the same way.
      const int bottom = -v + kHalfLens - 2;
      const int left = h + kHalfLens;
      const int right = -h + kHalfLens - 2;
      SetLensEntry(table, top, left, -320 * dv - dh);
      SetLensEntry(table, top, right, -320 * dv + dh);
      SetLensEntry(table, bottom, left, 320 * dv - dh);
      SetLensEntry(table, bottom, right, 320 * dv + dh);
    }
  }
}

// Two sine cycles across and three down: x runs over 1..133, so the 180-pixel square stays within
// the 320 columns, and y over 0..140, so its lower rows can pass the bottom of the screen.
void LensPathPoint(uint16_t i, int16_t& x, int16_t& y) {
  const double t = i / static_cast<double>(kLensPathPoints);
  x = static_cast<int16_t>(std::lround(66.0 * std::sin(4.0 * std::numbers::pi * t) + 67.0));
  y = static_cast<int16_t>(std::lround(70.0 * std::sin(6.0 * std::numbers::pi * t) + 70.0));
}

void BuildLensPath(LensUnit& lens) {
  for (uint16_t i = 1; i <= kLensPathPoints; ++i) LensPathPoint(i, lens.LensPathX[i], lens.LensPathY[i]);
}

void PutIntoLensPicture(uint8_t* picture, int16_t x, int16_t y, int16_t width, int16_t height, const uint8_t* bitmap) {
  for (int k = 0; k < height; ++k) {
    std::copy_n(bitmap + k * width, width, picture + screen::kPageWidth * (y + k) + x);
  }
}

void DrawLens(const LensUnit& lens, uint8_t* screen) {
  uint16_t d = static_cast<uint16_t>(screen::kPageWidth * lens.LensY + lens.LensX);
  for (int r = 0; r < kLensSize; ++r) {
    const int16_t* row = lens.LensTable + r * kLensSize;
    for (int c = 0; c < kLensSize; ++c) {
      const uint16_t source = static_cast<uint16_t>(d + c + row[c]);
      // Reading from LensPicture, not the screen, keeps the bending from piling up. The zero
      // offsets around the ellipse also restore the picture where the lens stood a frame before;
      // that border is wider than any step LensLoop takes.
      screen[d + c] = lens.LensPicture[source];
    }
    d = static_cast<uint16_t>(d + screen::kPageWidth);
    // At LensY = 140 this stops after 60 rows. Without it d would wrap past 65,535 and the
    // remaining rows would land at the top of the screen.
    if (d >= kVisibleBytes) break;
  }
}

void SetPaletteBrightness(Show& show, uint8_t percent) {
  screen::Palette scaled;
  for (size_t i = 0; i < scaled.size(); ++i) {
    // 50 percent of 63 is 3150 / 100 = 31. The product fits 16 bits for any percent up to 100.
    scaled[i] = static_cast<uint8_t>(static_cast<uint16_t>(percent * data::PicturePalette[i]) / 100u);
  }
  screen::WaitRetrace(show.screen);
  // One index write is enough, since the DAC moves to the next colour after every three data
  // bytes.
  show.pc.Out8(platform::kDacWriteIndexPort, 0);
  for (uint8_t value : scaled) show.pc.Out8(platform::kDacDataPort, value);
}

void LensSetUp(Show& show, LensUnit& lens) {
  screen::Screen& s = show.screen;
  platform::Heap& heap = show.pc.heap();

  lens.LensTable = reinterpret_cast<int16_t*>(heap.Allocate(kLensTableBytes, "LensSetUp (LensTable)"));
  // BuildLensTable leaves row and column 179 unset, yet DrawLens reads them.
  std::fill_n(lens.LensTable, kLensTableEntries, int16_t{0});
  lens.LensPicture = heap.Allocate(kLensPictureBytes, "LensSetUp (LensPicture)");
  BuildLensTable(lens.LensTable, kLensRadius);
  BuildLensPath(lens);
  std::fill_n(lens.LensPicture, kLensPictureBytes, uint8_t{0});
  PutIntoLensPicture(lens.LensPicture, 75, 60, 179, 81, data::LensBitmap);

  screen::WaitFrames(s, 20);
  screen::SelectPage(s, 0);
  WipeToBlack(s);
  // The palette must be black before the copy below, or the picture would show at once instead of
  // brightening in LensLoop.
  screen::BlackOutPalette(s);
  screen::MoveBytes(lens.LensPicture, screen::ScreenPage(s), kVisibleBytes);
}

void LensLoop(Show& show, LensUnit& lens) {
  uint16_t p = 1;
  lens.LensX = lens.LensPathX[p];
  lens.LensY = lens.LensPathY[p];
  uint8_t brightness = 0;
  uint16_t n = 0;
  uint8_t* vga = screen::ScreenPage(show.screen);
  do {
    DrawLens(lens, vga);
    ++p;
    // Point 400 is replaced by point 1, so the loop shows points 1..399.
    if (p == kLensPathPoints) p = 1;
    lens.LensX = lens.LensPathX[p];
    lens.LensY = lens.LensPathY[p];
    // Stops at 101, so the palette is written in the first 100 frames only; later frames just wait
    // for the retrace, which keeps the pace.
    if (brightness <= 100) ++brightness;
    if (brightness >= 1 && brightness <= 100) {
      SetPaletteBrightness(show, brightness);
    } else {
      screen::WaitRetrace(show.screen);
    }
    ++n;
  } while (!(screen::KeyWaiting(show.screen) || n == kLensFrames));
}

void LensPart(Show& show) {
  // Leaves before anything is allocated or wiped.
  if (screen::KeyWaiting(show.screen)) return;
  LensUnit lens;
  LensSetUp(show, lens);
  LensLoop(show, lens);
  // LensUnit holds plain pointers and frees nothing itself, so both buffers are released here once
  // the loop is done with them.
  show.pc.heap().Free(lens.LensPicture);
  show.pc.heap().Free(lens.LensTable);
}

}  // namespace parts
