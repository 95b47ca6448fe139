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

// Fills row y from xl to xr inclusive, the colour running from cl in equal
// truncated steps towards cr.
void FillSpan(Renderer& r, int16_t xl, uint16_t cl, int16_t xr, uint16_t cr, int16_t y);
// As FillSpan, but a pixel is written only where ((old + Base) mod 256) > new.
void FillSpanTested(Renderer& r, int16_t xl, uint16_t cl, int16_t xr, uint16_t cr, int16_t y, uint16_t Base);
// Records the edge from (xa, ya) to (xb, yb) in EdgeTable.
void WalkEdge(Renderer& r, int16_t xa, int16_t ya, uint16_t ca, int16_t xb, int16_t yb, uint16_t cb);

void FillQuad(Renderer& r, int16_t x1, int16_t y1, uint16_t c1, int16_t x2, int16_t y2, uint16_t c2, int16_t x3,
              int16_t y3, uint16_t c3, int16_t x4, int16_t y4, uint16_t c4);
void FillQuadTested(Renderer& r, int16_t x1, int16_t y1, uint16_t c1, int16_t x2, int16_t y2, uint16_t c2, int16_t x3,
                    int16_t y3, uint16_t c3, int16_t x4, int16_t y4, uint16_t c4, uint16_t Base);

}  // namespace render3d
