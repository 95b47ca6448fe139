// The two steps of one scroll-in frame, on CurrentPage.
#pragma once
#include <cstdint>

#include "screen/screen.h"

namespace parts {

// Width of the bitmap that scrolls in, in bytes a row.
constexpr uint16_t kScrollInWidth = 88;

// Moves CurrentPage down by two pixel rows, bottom row first, and clears
// rows 0 and 1 to colour 0.
void ShiftPageDown(screen::Screen& s);
// Copies the 88 bytes at bitmap + offset to row 0, columns 0..87, and the
// next 88 bytes to row 1, columns 0..87, of CurrentPage.
void InsertTopRows(screen::Screen& s, uint16_t offset, const uint8_t* bitmap);

}  // namespace parts
