// Pixels, lines and bitmaps drawn into CurrentPage.
#pragma once
#include <cstdint>

#include "screen/screen.h"

namespace screen {

// Nothing is clipped: the caller keeps x in 0..319 and y in 0..199.
void PutPixel(Screen& s, int16_t x, int16_t y, uint8_t colour);
void HLine(Screen& s, int16_t x1, int16_t x2, int16_t y, uint8_t colour);
void VLine(Screen& s, int16_t x, int16_t y1, int16_t y2, uint8_t colour);
// Draws nothing unless both ends lie on the page.
void DrawLine(Screen& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
void PutBitmap(Screen& s, int16_t x, int16_t y, int16_t w, int16_t h, const uint8_t* source);
void PutBitmapMasked(Screen& s, int16_t x, int16_t y, int16_t w, int16_t h, const uint8_t* source);
// Writes dh - 1 rows of dw pixels, so dh must be at least 2 and dw at least 1.
void ScaleBitmap(int16_t x, int16_t y, int16_t dw, int16_t dh, int16_t sw, int16_t sh, PageRef destination,
                 const uint8_t* source);
void GrabRect(Screen& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer);

}  // namespace screen
