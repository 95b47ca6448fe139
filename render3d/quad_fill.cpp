#include "render3d/quad_fill.h"

#include <algorithm>
#include <utility>

#include "render3d/wrap16.h"

namespace render3d {

namespace {

constexpr int kLastRow = kEdgeRows - 1;
constexpr int kLastColumn = screen::kPageWidth - 1;

// The span loop shared by both fillers; `put` writes one pixel.
//
// The span is clipped to its own row: pixels left of column 0 or right of
// column 319 are not written (the stored edge x can reach 511, and a span
// of the show sometimes ends at x = 320), and every visible pixel gets the
// colour it would have had unclipped. A span on a row outside the page, or
// one whose right end lies left of its left end, writes nothing.
template <typename Put>
void SpanLoop(Renderer& r, int16_t xl, uint16_t cl, int16_t xr, uint16_t cr, int16_t y, Put put) {
  if (y < 0 || y > kLastRow || xr < xl) return;
  const int32_t n = int32_t{xr} - xl + 1;  // pixels in the span
  const int16_t step = Wrap16(Wrap16(cr - cl) / n);
  const int32_t first = std::max<int32_t>(xl, 0);
  const int32_t last = std::min<int32_t>(xr, kLastColumn);
  if (first > last) return;
  // The colour at the first visible pixel: cl advanced by one step for every
  // pixel clipped on the left (16-bit wrap, as the running sum has).
  auto c = static_cast<uint16_t>(cl + static_cast<uint32_t>(first - xl) * static_cast<uint16_t>(step));
  uint8_t* p = r.screen.CurrentPage + (y << 8) + (y << 6) + first;
  for (int32_t x = first; x <= last; ++x) {
    put(*p, static_cast<uint8_t>(c >> 8));
    ++p;
    c = static_cast<uint16_t>(c + step);
  }
}

void ResetEdgeTable(Renderer& r) {
  for (EdgeRow& row : r.EdgeTable) {
    row.MinX = kEdgeResetMinX;
    row.MaxX = kEdgeResetMaxX;
  }
}

// FillQuad and FillQuadTested: the boundary pass, then `span` on every row
// that an edge reached.
template <typename Span>
void FillQuadWith(Renderer& r, int16_t x1, int16_t y1, uint16_t c1, int16_t x2, int16_t y2, uint16_t c2, int16_t x3,
                  int16_t y3, uint16_t c3, int16_t x4, int16_t y4, uint16_t c4, Span span) {
  ResetEdgeTable(r);
  int16_t top = std::min({y1, y2, y3, y4});
  int16_t bottom = std::max({y1, y2, y3, y4});
  if (top < 0) top = 0;
  if (bottom > kLastRow) bottom = kLastRow;
  if (top > kLastRow || bottom < 0) return;
  WalkEdge(r, x1, y1, c1, x2, y2, c2);
  WalkEdge(r, x2, y2, c2, x3, y3, c3);
  WalkEdge(r, x3, y3, c3, x4, y4, c4);
  WalkEdge(r, x4, y4, c4, x1, y1, c1);
  for (int16_t y = top; y <= bottom; ++y) {
    const EdgeRow& row = r.EdgeTable[y];
    if (row.MinX <= row.MaxX) span(row.MinX, row.MinColour, row.MaxX, row.MaxColour, y);
  }
}

}  // namespace

void FillSpan(Renderer& r, int16_t xl, uint16_t cl, int16_t xr, uint16_t cr, int16_t y) {
  SpanLoop(r, xl, cl, xr, cr, y, [](uint8_t& pixel, uint8_t index) { pixel = index; });
}

void FillSpanTested(Renderer& r, int16_t xl, uint16_t cl, int16_t xr, uint16_t cr, int16_t y, uint16_t Base) {
  const auto base = static_cast<uint8_t>(Base);
  SpanLoop(r, xl, cl, xr, cr, y, [base](uint8_t& pixel, uint8_t index) {
    if (static_cast<uint8_t>(pixel + base) > index) pixel = index;
  });
}

void WalkEdge(Renderer& r, int16_t xa, int16_t ya, uint16_t ca, int16_t xb, int16_t yb, uint16_t cb) {
  if (ya == yb) return;  // a horizontal edge: its ends come from its neighbours
  if (yb < ya) {
    std::swap(xa, xb);
    std::swap(ya, yb);
    std::swap(ca, cb);
  }
  const int32_t dy = int32_t{yb} - ya;
  const int16_t colour_step = Wrap16(Wrap16(cb - ca) / dy);
  const int16_t x_step = Wrap16(Wrap16(Wrap16(xb - xa) * 128) / dy);
  auto x = static_cast<uint16_t>(xa * 128);  // 7 fraction bits
  uint16_t c = ca;
  int32_t y = ya;
  if (y < 0) {
    // The walk goes on through the rows above the page; k steps of 16-bit
    // additions are one 16-bit multiply-add.
    const auto skipped = static_cast<uint32_t>(-y);
    x = static_cast<uint16_t>(x + skipped * static_cast<uint16_t>(x_step));
    c = static_cast<uint16_t>(c + skipped * static_cast<uint16_t>(colour_step));
    y = 0;
  }
  const int32_t last = std::min<int32_t>(yb, kLastRow);
  for (; y <= last; ++y) {
    EdgeRow& row = r.EdgeTable[y];
    const auto column = static_cast<int16_t>(x >> 7);  // unsigned shift: 0..511
    if (column < row.MinX) {
      row.MinX = column;
      row.MinColour = c;
    }
    if (column > row.MaxX) {
      row.MaxX = column;
      row.MaxColour = c;
    }
    x = static_cast<uint16_t>(x + x_step);
    c = static_cast<uint16_t>(c + colour_step);
  }
}

void FillQuad(Renderer& r, int16_t x1, int16_t y1, uint16_t c1, int16_t x2, int16_t y2, uint16_t c2, int16_t x3,
              int16_t y3, uint16_t c3, int16_t x4, int16_t y4, uint16_t c4) {
  FillQuadWith(r, x1, y1, c1, x2, y2, c2, x3, y3, c3, x4, y4, c4,
               [&r](int16_t xl, uint16_t cl, int16_t xr, uint16_t cr, int16_t y) { FillSpan(r, xl, cl, xr, cr, y); });
}

void FillQuadTested(Renderer& r, int16_t x1, int16_t y1, uint16_t c1, int16_t x2, int16_t y2, uint16_t c2, int16_t x3,
                    int16_t y3, uint16_t c3, int16_t x4, int16_t y4, uint16_t c4, uint16_t Base) {
  FillQuadWith(r, x1, y1, c1, x2, y2, c2, x3, y3, c3, x4, y4, c4,
               [&r, Base](int16_t xl, uint16_t cl, int16_t xr, uint16_t cr, int16_t y) {
                 FillSpanTested(r, xl, cl, xr, cr, y, Base);
               });
}

}  // namespace render3d
