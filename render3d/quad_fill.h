// The Gouraud quad filler: a boundary pass that records, for every screen
// row, the leftmost and rightmost boundary point of the quad with its colour
// in EdgeTable, and a span pass that fills each row between the two.
//
// Colours are 8.8 fixed point (the high byte is the palette index written);
// coordinates are signed 16-bit screen coordinates. Rows outside 0..199 are
// clipped by the fillers; vertices are given in boundary order.
#pragma once
#include <cstdint>

#include "render3d/renderer.h"

namespace render3d {

// One vertex of a quad on screen, with its 8.8 colour.
struct QuadVertex {
  int16_t X = 0;
  int16_t Y = 0;
  uint16_t Colour = 0;
};

// A quad in boundary order: each vertex is joined to the next, and V4 to V1.
struct Quad {
  QuadVertex V1;
  QuadVertex V2;
  QuadVertex V3;
  QuadVertex V4;
};

// Row y from xl to xr inclusive, the colour running from cl towards cr.
struct Span {
  int16_t xl = 0;
  uint16_t cl = 0;
  int16_t xr = 0;
  uint16_t cr = 0;
  int16_t y = 0;
};

// Fills the span, the colour running from cl in equal truncated steps
// towards cr.
void FillSpan(Renderer& r, const Span& span);
// As FillSpan, but a pixel is written only where ((old + Base) mod 256) > new.
void FillSpanTested(Renderer& r, const Span& span, uint16_t Base);
// Records the edge from a to b in EdgeTable; the two ends may come in either
// order.
void WalkEdge(Renderer& r, QuadVertex a, QuadVertex b);

void FillQuad(Renderer& r, const Quad& quad);
void FillQuadTested(Renderer& r, const Quad& quad, uint16_t Base);

}  // namespace render3d
