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
void SpanLoop(Renderer& r, const Span& span, Put put) {
  const auto [xl, cl, xr, cr, y] = span;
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

// FillQuad and FillQuadTested: the boundary pass, then `fill` on the span of
// every row that an edge reached.
template <typename Fill>
void FillQuadWith(Renderer& r, const Quad& quad, Fill fill) {
  ResetEdgeTable(r);
  int16_t top = std::min({quad.V1.Y, quad.V2.Y, quad.V3.Y, quad.V4.Y});
  int16_t bottom = std::max({quad.V1.Y, quad.V2.Y, quad.V3.Y, quad.V4.Y});
  if (top < 0) top = 0;
  if (bottom > kLastRow) bottom = kLastRow;
  if (top > kLastRow || bottom < 0) return;
  WalkEdge(r, quad.V1, quad.V2);
  WalkEdge(r, quad.V2, quad.V3);
  WalkEdge(r, quad.V3, quad.V4);
  WalkEdge(r, quad.V4, quad.V1);
  for (int16_t y = top; y <= bottom; ++y) {
    const EdgeRow& row = r.EdgeTable[y];
    if (row.MinX <= row.MaxX) fill({.xl = row.MinX, .cl = row.MinColour, .xr = row.MaxX, .cr = row.MaxColour, .y = y});
  }
}

}  // namespace

void FillSpan(Renderer& r, const Span& span) {
  SpanLoop(r, span, [](uint8_t& pixel, uint8_t index) { pixel = index; });
}

void FillSpanTested(Renderer& r, const Span& span, uint16_t Base) {
  const auto base = static_cast<uint8_t>(Base);
  SpanLoop(r, span, [base](uint8_t& pixel, uint8_t index) {
    if (static_cast<uint8_t>(pixel + base) > index) pixel = index;
  });
}

void WalkEdge(Renderer& r, QuadVertex a, QuadVertex b) {
  if (a.Y == b.Y) return;  // a horizontal edge: its ends come from its neighbours
  if (b.Y < a.Y) std::swap(a, b);
  const int32_t dy = int32_t{b.Y} - a.Y;
  const int16_t colour_step = Wrap16(Wrap16(b.Colour - a.Colour) / dy);
  const int16_t x_step = Wrap16(Wrap16(Wrap16(b.X - a.X) * 128) / dy);
  auto x = static_cast<uint16_t>(a.X * 128);  // 7 fraction bits
  uint16_t c = a.Colour;
  int32_t y = a.Y;
  if (y < 0) {
    // The walk goes on through the rows above the page; k steps of 16-bit
    // additions are one 16-bit multiply-add.
    const auto skipped = static_cast<uint32_t>(-y);
    x = static_cast<uint16_t>(x + skipped * static_cast<uint16_t>(x_step));
    c = static_cast<uint16_t>(c + skipped * static_cast<uint16_t>(colour_step));
    y = 0;
  }
  const int32_t last = std::min<int32_t>(b.Y, kLastRow);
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

void FillQuad(Renderer& r, const Quad& quad) {
  FillQuadWith(r, quad, [&r](const Span& span) { FillSpan(r, span); });
}

void FillQuadTested(Renderer& r, const Quad& quad, uint16_t Base) {
  FillQuadWith(r, quad, [&r, Base](const Span& span) { FillSpanTested(r, span, Base); });
}

}  // namespace render3d
