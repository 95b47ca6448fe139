// The 3D renderer's state: the trigonometric tables it reads, the light
// point, and its working tables.
#pragma once
#include <array>
#include <cstdint>

#include "render3d/trig_tables.h"
#include "screen/screen.h"

namespace render3d {

// Rows of EdgeTable, one per screen row.
constexpr int kEdgeRows = 200;
// Vertices and faces a mesh may have: the size of the working arrays.
constexpr int kMaxMeshItems = 151;

// The values a fill puts into every row before it walks its edges.
constexpr int16_t kEdgeResetMinX = 32766;
constexpr int16_t kEdgeResetMaxX = -32767;

// One row of EdgeTable: the leftmost and rightmost boundary x met on the row
// and the 8.8 colours there.
struct EdgeRow {
  int16_t MinX = kEdgeResetMinX;
  int16_t MaxX = kEdgeResetMaxX;
  uint16_t MinColour = 0;
  uint16_t MaxColour = 0;
};

struct Renderer {
  explicit Renderer(screen::Screen& s) : screen(s) {}
  screen::Screen& screen;
  // Built with the renderer, the only reader.
  TrigTables Tables = BuildTrigTables();

  // The light point, relative to the mesh's origin in rotated space, and the
  // squared distance that DrawMesh shades with the band's first index.
  int16_t LightX = 0;
  int16_t LightY = 0;
  int16_t LightZ = 0;
  uint16_t ShadeBias = 0;

  // Working tables, overwritten by every fill and every mesh drawing.
  std::array<EdgeRow, kEdgeRows> EdgeTable{};
  std::array<uint16_t, kMaxMeshItems> VertexShade{};  // 8.8 shade offsets
  std::array<int16_t, kMaxMeshItems> FaceDepth{};     // depth keys, sorted far to near
  std::array<uint8_t, kMaxMeshItems> FaceOrder{};     // face numbers, moved with FaceDepth
};

}  // namespace render3d
