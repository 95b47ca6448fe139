// The seven built-in meshes. Their faces use the bands starting at palette
// indices 0, 63 and 64.
#pragma once
#include <array>
#include <cstdint>

#include "render3d/mesh.h"

namespace render3d {

// The points of a ring of twelve vertices about the y axis, as (x, z) for
// j = 0..11, for each radius in use. The values are used as listed, slight
// asymmetries included.
struct Ring {
  int16_t Radius;
  std::array<std::array<int16_t, 2>, 12> Points;
};
extern const std::array<Ring, 8> RingTable;

extern const Mesh PlateMesh;    // 36 vertices, 25 faces: a 5 x 5 chequered plate in z = 0
extern const Mesh CubeMesh;     // 8 vertices, 6 faces: side 60 about the origin
extern const Mesh PyramidMesh;  // 5 vertices, 6 faces: four sides and a base of two triangles
extern const Mesh WasherMesh;   // 48 vertices, 48 faces: a thick ring, radii 35 and 45, y 25..35
extern const Mesh SphereMesh;   // 74 vertices, 84 faces: radius 30, twelve sides, six rings
extern const Mesh DomeMesh;     // 50 vertices, 48 faces: radius 40 at y = 0 up to a cap at y 25..30
extern const Mesh SpindleMesh;  // 134 vertices, 144 faces: a lathe body from y = -105 to y = 95

}  // namespace render3d
