// The lens end part's tables, buffers and steps.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "parts/show.h"

namespace parts {

// The lens square is kLensSize pixels on a side.
constexpr int kLensSize = 180;
constexpr size_t kLensTableEntries = kLensSize * kLensSize;
constexpr size_t kLensTableBytes = kLensTableEntries * sizeof(int16_t);  // 64,800
// A whole 64 KiB, so that 16-bit offsets into it never leave it.
constexpr size_t kLensPictureBytes = 65536;
constexpr int16_t kLensRadius = 85;
constexpr int kLensPathPoints = 400;
constexpr uint16_t kLensFrames = 800;

// Path entries are indexed 1..400; entry 0 is not used.
using LensPath = std::array<int16_t, kLensPathPoints + 1>;

// The part's state while it runs. LensTable (row r, column c at 180 r + c)
// and LensPicture are heap buffers of the part.
struct LensUnit {
  int16_t* LensTable = nullptr;
  uint8_t* LensPicture = nullptr;
  LensPath LensPathX{};
  LensPath LensPathY{};
  int16_t LensX = 0;
  int16_t LensY = 0;
};

// Fills the four quadrants of `table` (kLensTableEntries entries, zero on
// entry) with the signed offset from each lens pixel to the picture pixel it
// shows, for an ellipse of horizontal semi-axis `radius` and vertical
// semi-axis radius - 2. Row 179 and column 179 are left alone.
void BuildLensTable(int16_t* table, int16_t radius);
// Point i (1..400) of the lens path: the top-left corner of the lens square.
void LensPathPoint(uint16_t i, int16_t& x, int16_t& y);
void BuildLensPath(LensUnit& lens);
// PutBitmap's rule into a 320-wide picture: bitmap row k goes to offsets
// 320 (y + k) + x onward.
void PutIntoLensPicture(uint8_t* picture, int16_t x, int16_t y, int16_t width, int16_t height, const uint8_t* bitmap);
// One lens frame into `screen` (VGA memory, 65,536 bytes) at LensX, LensY.
// Rows whose start lies at offset 64,000 or beyond are not drawn; source
// offsets wrap modulo 65,536 within LensPicture.
void DrawLens(const LensUnit& lens, uint8_t* screen);
// PicturePalette scaled to `percent` (truncating), written to the DAC's
// ports right after a retrace.
void SetPaletteBrightness(Show& show, uint8_t percent);
// Buffers, tables, the picture and the wipe of the credits screen.
void LensSetUp(Show& show, LensUnit& lens);
// Up to 800 frames of the lens moving along its path, one retrace each; ends
// early after a frame when a key waits.
void LensLoop(Show& show, LensUnit& lens);

}  // namespace parts
