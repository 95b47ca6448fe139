#include "render3d/meshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace render3d {
namespace {

struct MeshCase {
  const char* name;
  const Mesh* mesh;
  size_t vertices;
  size_t faces;
  std::map<uint8_t, int> faces_per_base;
};

TEST(Meshes, CountsBandsAndVertexNumbersInRange) {
  const MeshCase cases[] = {
      {"PlateMesh", &PlateMesh, 36, 25, {{0, 13}, {64, 12}}},
      {"CubeMesh", &CubeMesh, 8, 6, {{0, 6}}},
      {"PyramidMesh", &PyramidMesh, 5, 6, {{0, 6}}},
      {"WasherMesh", &WasherMesh, 48, 48, {{0, 48}}},
      {"SphereMesh", &SphereMesh, 74, 84, {{0, 24}, {64, 60}}},
      {"DomeMesh", &DomeMesh, 50, 48, {{0, 36}, {63, 12}}},
      {"SpindleMesh", &SpindleMesh, 134, 144, {{0, 84}, {64, 60}}},
  };
  for (const MeshCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.mesh->Vertices.size(), c.vertices);
    EXPECT_EQ(c.mesh->Faces.size(), c.faces);
    std::map<uint8_t, int> bases;
    for (const Face& f : c.mesh->Faces) {
      ++bases[f.BaseColour];
      EXPECT_LT(std::max({f.V1, f.V2, f.V3, f.V4}), c.vertices);
    }
    EXPECT_EQ(bases, c.faces_per_base);
  }
}

TEST(Meshes, FollowTheirBuildingRules) {
  // Plate: vertex 6r + c = (G[c], G[r], 0); face 5r + c with the chequer.
  EXPECT_EQ(PlateMesh.Vertices[7], (Vertex{-30, -30, 0}));
  EXPECT_EQ(PlateMesh.Vertices[35], (Vertex{40, 40, 0}));
  EXPECT_EQ(PlateMesh.Faces[6], (Face{0, 7, 13, 14, 8}));
  EXPECT_EQ(PlateMesh.Faces[24], (Face{0, 28, 34, 35, 29}));
  EXPECT_EQ(PlateMesh.Faces[1].BaseColour, 64);
  // Washer: R0 = (45, 35) first; top, inner wall, bottom, outer wall.
  EXPECT_EQ(WasherMesh.Vertices[1], (Vertex{39, 35, 22}));
  EXPECT_EQ(WasherMesh.Vertices[47], (Vertex{38, 25, -22}));
  EXPECT_EQ(WasherMesh.Faces[0], (Face{0, 0, 12, 13, 1}));
  EXPECT_EQ(WasherMesh.Faces[12], (Face{0, 13, 12, 24, 25}));
  EXPECT_EQ(WasherMesh.Faces[47], (Face{0, 36, 47, 11, 0}));
  // Sphere: bottom pole, rings from below, top pole; caps and bands.
  EXPECT_EQ(SphereMesh.Vertices[0], (Vertex{0, -30, 0}));
  EXPECT_EQ(SphereMesh.Vertices[1], (Vertex{15, -25, 0}));
  EXPECT_EQ(SphereMesh.Vertices[73], (Vertex{0, 30, 0}));
  EXPECT_EQ(SphereMesh.Faces[0], (Face{0, 2, 0, 1, 2}));
  EXPECT_EQ(SphereMesh.Faces[11], (Face{0, 1, 0, 12, 1}));
  EXPECT_EQ(SphereMesh.Faces[12], (Face{64, 2, 1, 13, 14}));
  EXPECT_EQ(SphereMesh.Faces[83], (Face{0, 72, 73, 61, 72}));
  // Dome: vertex 0 unused, no bottom cap.
  EXPECT_EQ(DomeMesh.Vertices[0], (Vertex{0, 0, 0}));
  EXPECT_EQ(DomeMesh.Vertices[40], (Vertex{0, 25, 5}));
  EXPECT_EQ(DomeMesh.Faces[0], (Face{0, 2, 1, 13, 14}));
  EXPECT_EQ(DomeMesh.Faces[36], (Face{63, 37, 49, 38, 37}));
  // Spindle: the band from the sixth to the seventh ring is the last in
  // band 0, the next one the first in band 64.
  EXPECT_EQ(SpindleMesh.Vertices[133], (Vertex{0, 95, 0}));
  EXPECT_EQ(SpindleMesh.Vertices[73], (Vertex{15, 60, 0}));
  EXPECT_EQ(SpindleMesh.Faces[83], (Face{0, 61, 72, 84, 73}));
  EXPECT_EQ(SpindleMesh.Faces[84], (Face{64, 74, 73, 85, 86}));
  EXPECT_EQ(SpindleMesh.Faces[143], (Face{64, 132, 133, 121, 132}));
}

}  // namespace
}  // namespace render3d
