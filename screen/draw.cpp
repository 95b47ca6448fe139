#include "screen/draw.h"

#include <cstring>

namespace screen {

namespace {

uint8_t* PixelAt(PageRef page, int x, int y) { return page + y * kPageWidth + x; }

bool OnPage(int16_t x, int16_t y) { return x >= 0 && x < kPageWidth && y >= 0 && y < kPageHeight; }

}  // namespace

void PutPixel(Screen& s, int16_t x, int16_t y, uint8_t colour) { *PixelAt(s.CurrentPage, x, y) = colour; }

void HLine(Screen& s, int16_t x1, int16_t x2, int16_t y, uint8_t colour) {
  const int16_t left = x1 < x2 ? x1 : x2;
  const int16_t right = x1 < x2 ? x2 : x1;
  // The odd first column, the two-byte middle and the even last column of the
  // original fill add up to this run of bytes.
  std::memset(PixelAt(s.CurrentPage, left, y), colour, static_cast<size_t>(right - left) + 1);
}

void VLine(Screen& s, int16_t x, int16_t y1, int16_t y2, uint8_t colour) {
  const int16_t top = y1 < y2 ? y1 : y2;
  const int16_t bottom = y1 < y2 ? y2 : y1;
  uint8_t* p = PixelAt(s.CurrentPage, x, top);
  for (int y = top; y <= bottom; ++y, p += kPageWidth) *p = colour;
}

void DrawLine(Screen& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
  if (!OnPage(x1, y1) || !OnPage(x2, y2)) return;
  if (x1 == x2) {
    if (y1 == y2) {
      PutPixel(s, x1, y1, colour);
    } else {
      VLine(s, x1, y1, y2, colour);
    }
    return;
  }
  if (y1 == y2) {
    HLine(s, x1, x2, y1, colour);
    return;
  }
  // Always from the upper end downwards, so both orders give the same pixels.
  const bool first_on_top = y1 < y2;
  const int16_t xa = first_on_top ? x1 : x2;
  const int16_t ya = first_on_top ? y1 : y2;
  const int16_t xb = first_on_top ? x2 : x1;
  const int16_t yb = first_on_top ? y2 : y1;
  const int16_t dy = static_cast<int16_t>(yb - ya);
  const int16_t dx = static_cast<int16_t>(xb - xa);
  const int16_t adx = static_cast<int16_t>(dx < 0 ? -dx : dx);
  const int16_t sx = dx > 0 ? 1 : -1;
  int16_t x = xa;
  int16_t y = ya;
  // The error term is tested before it is updated in the same step, so the
  // minor coordinate moves one pixel later than in the textbook form.
  if (adx > dy) {
    int16_t e = static_cast<int16_t>(adx >> 1);
    for (int16_t i = 0; i <= adx; ++i) {
      PutPixel(s, x, y, colour);
      x = static_cast<int16_t>(x + sx);
      if (e < 0) {
        ++y;
        e = static_cast<int16_t>(e + adx);
      }
      e = static_cast<int16_t>(e - dy);
    }
  } else {
    int16_t e = static_cast<int16_t>((-dy) >> 1);  // halved towards minus infinity
    for (int16_t i = 0; i <= dy; ++i) {
      PutPixel(s, x, y, colour);
      if (e >= 0) {
        x = static_cast<int16_t>(x + sx);
        e = static_cast<int16_t>(e - dy);
      }
      ++y;
      e = static_cast<int16_t>(e + adx);
    }
  }
}

void PutBitmap(Screen& s, int16_t x, int16_t y, int16_t w, int16_t h, const uint8_t* source) {
  for (int row = 0; row < h; ++row) {
    std::memcpy(PixelAt(s.CurrentPage, x, y + row), source + row * w, static_cast<size_t>(w));
  }
}

void PutBitmapMasked(Screen& s, int16_t x, int16_t y, int16_t w, int16_t h, const uint8_t* source) {
  for (int row = 0; row < h; ++row) {
    uint8_t* d = PixelAt(s.CurrentPage, x, y + row);
    const uint8_t* src = source + row * w;
    for (int c = 0; c < w; ++c)
      if (src[c] != 0) d[c] = src[c];
  }
}

void ScaleBitmap(int16_t x, int16_t y, int16_t dw, int16_t dh, int16_t sw, int16_t sh, PageRef destination,
                 const uint8_t* source) {
  // 7 fraction bits across, 8 down.
  const uint16_t hstep = static_cast<uint16_t>((static_cast<uint16_t>(sw) * 128u) / static_cast<uint16_t>(dw));
  const uint16_t vstep = static_cast<uint16_t>((static_cast<uint16_t>(sh) * 256u) / static_cast<uint16_t>(dh - 1));
  uint16_t v = 0;
  for (int r = 0; r < dh - 1; ++r) {
    v = static_cast<uint16_t>(v + vstep);
    int source_row = v >> 8;
    // When dh - 1 divides sh * 256, the last step lands on row sh, one past
    // the source: that row repeats the source's last row instead.
    if (source_row >= sh) source_row = sh - 1;
    const uint8_t* src = source + source_row * sw;
    uint8_t* d = PixelAt(destination, x, y + r);
    uint16_t h = 0;
    for (int c = 0; c < dw; ++c) {
      d[c] = src[h >> 7];
      h = static_cast<uint16_t>(h + hstep);
    }
  }
}

void GrabRect(Screen& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer) {
  const int w = x2 - x1 + 1;
  for (int y = y1; y <= y2; ++y, buffer += w)
    std::memcpy(buffer, PixelAt(s.CurrentPage, x1, y), static_cast<size_t>(w));
}

}  // namespace screen
