// Mesh drawing: rotation by three byte angles, perspective projection,
// shading by the squared distance from the light point, a depth sort of the
// faces and painter's-order filling, far faces first.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "render3d/renderer.h"

namespace render3d {

// A point in object space; the origin is the point the mesh turns about.
struct Vertex {
  int16_t X;
  int16_t Y;
  int16_t Z;
  bool operator==(const Vertex&) const = default;
};

// A quadrilateral face: the first index of its 64-colour band and its four
// vertex numbers in boundary order (a triangle repeats V1 as V4).
struct Face {
  uint8_t BaseColour;
  uint8_t V1;
  uint8_t V2;
  uint8_t V3;
  uint8_t V4;
  bool operator==(const Face&) const = default;
};

// A vertex table and a face table.
struct Mesh {
  std::span<const Vertex> Vertices;
  std::span<const Face> Faces;
};

// The per-call working arrays: every vertex rotated, and its screen position.
struct TransformedVertices {
  std::array<int16_t, kMaxMeshItems> X{};
  std::array<int16_t, kMaxMeshItems> Y{};
  std::array<int16_t, kMaxMeshItems> Z{};
  std::array<int16_t, kMaxMeshItems> ScreenX{};
  std::array<int16_t, kMaxMeshItems> ScreenY{};
};

// Where and how DrawMesh and DrawMeshTested draw a mesh: the screen position
// of its origin before ScaleShift, the last vertex and face processed, the
// three rotations and the number of far faces left out.
struct MeshView {
  int16_t CentreX = 0;
  int16_t CentreY = 0;
  uint8_t LastVertex = 0;
  uint8_t LastFace = 0;
  uint8_t AngleX = 0;      // about the x axis, applied last
  uint8_t AngleY = 0;      // about the y axis, applied first
  uint8_t AngleZ = 0;      // about the z axis, applied second
  uint8_t ScaleShift = 0;  // left shift of each screen coordinate after the centre is added
  uint8_t SkipFaces = 0;   // faces, from the far end of the sorted order, that are not drawn
};

// Rotates vertices 0..LastVertex about y (AngleY) first, then about z
// (AngleZ), then about x (AngleX), and projects them in perspective about the
// centre, shifted left by ScaleShift. At most kMaxMeshItems vertices, and no
// more than the table holds, are processed.
void RotateAndProject(const Renderer& r, std::span<const Vertex> Vertices, const MeshView& view,
                      TransformedVertices& t);

// Draws faces SkipFaces..LastFace of the depth order (far to near) with
// FillQuad; a vertex is shaded by how far its squared light distance lies from
// ShadeBias.
void DrawMesh(Renderer& r, const Mesh& mesh, const MeshView& view);
// As DrawMesh, shaded by the squared light distance alone and filled with
// FillQuadTested, the face's BaseColour as the test's base.
void DrawMeshTested(Renderer& r, const Mesh& mesh, const MeshView& view);

// Sorts FaceDepth[0..LastFace] ascending with its quicksort, FaceOrder moving
// along.
void SortFaces(Renderer& r, uint8_t LastFace);

}  // namespace render3d
