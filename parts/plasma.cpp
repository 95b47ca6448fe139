// The plasma: every frame all 64,000 pixels are recomputed from two byte
// tables and two phases and written straight into VGA memory; during the
// last 63 frames colours 17..255 fade to black.
#include <cmath>
#include <numbers>

#include "data/assets.h"
#include "parts/plasma_tables.h"
#include "parts/show.h"

namespace parts {

namespace {

constexpr uint8_t kStartP1 = 200;
constexpr uint8_t kStartP2 = 110;
constexpr uint16_t kLastFrame = 363;
// Frames after this one fade the palette.
constexpr uint16_t kLastUnfadedFrame = 300;
constexpr int kFirstFadedColour = 17;

// Rounds to the nearest integer and wraps the sum into a byte.
uint8_t WrapToByte(double value, int offset) { return static_cast<uint8_t>((std::lround(value) + offset) & 0xFF); }

// Every component of colours 17..255 above 0 drops by one.
void StepPlasmaFade(screen::Palette& working) {
  for (size_t i = kFirstFadedColour * 3; i < working.size(); ++i) {
    if (working[i] > 0) --working[i];
  }
}

}  // namespace

PlasmaTable BuildPlasmaWave() {
  PlasmaTable wave{};
  for (int i = 0; i < 256; ++i) wave[i] = WrapToByte(65.0 * std::sin(3.0 * std::numbers::pi * i / 256.0), 60);
  return wave;
}

PlasmaTable BuildPlasmaShift() {
  PlasmaTable shift{};
  for (int i = 0; i < 256; ++i) shift[i] = WrapToByte(100.0 * std::cos(2.0 * std::numbers::pi * i / 256.0), 30);
  return shift;
}

void DrawPlasmaFrame(const PlasmaTables& tables, uint8_t p1, uint8_t p2, uint8_t* destination) {
  const PlasmaTable& wave = tables.PlasmaWave;
  const PlasmaTable& shift = tables.PlasmaShift;
  uint8_t* out = destination;
  for (int y = 0; y < 200; ++y) {
    uint8_t u = shift[static_cast<uint8_t>(y + p1)];
    uint8_t w = shift[static_cast<uint8_t>(y + p2)];
    uint8_t r = wave[static_cast<uint8_t>(y + w)];
    for (int m = 0; m < 160; ++m) {
      int k = m / 2;
      uint8_t even = static_cast<uint8_t>(wave[static_cast<uint8_t>(k + 1 + u)] + r);
      uint8_t odd = static_cast<uint8_t>(wave[static_cast<uint8_t>(k + u)] + r);
      // One 16-bit store, the even pixel in the low byte.
      uint16_t pair = static_cast<uint16_t>(even | (odd << 8));
      out[0] = static_cast<uint8_t>(pair & 0xFF);
      out[1] = static_cast<uint8_t>(pair >> 8);
      out += 2;
    }
  }
}

void PlasmaPart(Show& show) {
  screen::Screen& s = show.screen;

  screen::SetPaletteRange(s, 256, 0, data::StartupPalette.data());
  screen::FadeToPalette(s, 0, 255, show.StartupPaletteCopy);
  screen::Palette working{};
  screen::ReadPalette(s, working.data());

  const PlasmaTables tables;
  uint8_t p1 = kStartP1;
  uint8_t p2 = kStartP2;
  uint16_t n = 0;
  uint8_t* vga = screen::ScreenPage(s);
  for (;;) {
    if (screen::KeyWaiting(s)) break;
    p1 = static_cast<uint8_t>(p1 - 1);
    p2 = static_cast<uint8_t>(p2 + 2);
    DrawPlasmaFrame(tables, p1, p2, vga);
    if (n > kLastUnfadedFrame) {
      StepPlasmaFade(working);
      screen::WaitRetrace(s);
      screen::SetPaletteRange(s, 256, 0, working.data());
    } else {
      // Every frame is shown for one retrace; unpaced, these frames would
      // pass faster than the display can show them.
      screen::WaitRetrace(s);
    }
    if (n == kLastFrame) break;
    ++n;
  }

  screen::SelectPage(s, 0);
  screen::ClearPage(s, 0);
  screen::SelectPage(s, 1);
}

}  // namespace parts
