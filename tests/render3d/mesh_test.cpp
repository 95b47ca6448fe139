/*
 * Drives the mesh painter from a single vertex up to whole meshes, checking both the tables it
 * fills and the pixels it leaves. The fixture points a Screen at an ordinary vector, so
 * RotateAndProject, SortFaces, DrawMesh and DrawMeshTested work through one Renderer and the page
 * can be read back by index. That Renderer keeps its light, shade bias, depth and order tables
 * between calls, so a loop that draws again must set what it depends on and clear the page if it
 * looks at pixels. LastVertex, LastFace and the second argument of SortFaces are the index of the
 * last item, not a count.
 */
#include "render3d/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/machine.h"

namespace render3d {
namespace {

class MeshTest : public ::testing::Test {
 protected:
  // CurrentPage is a bare pointer into page_, so page_ must keep its size afterwards: growing it
  // could move the storage and leave the Screen drawing into freed memory.
  MeshTest() : page_(screen::kPageBytes, 0) { s_.CurrentPage = page_.data(); }
  // Rows are 320 bytes long and the arguments are not checked: x = 320 would read pixel 0 of the
  // row below.
  uint8_t Pixel(int x, int y) const { return page_[y * 320 + x]; }

  // The declaration order matters: s_ is built from pc_ and r_ from s_, and C++ initialises
  // members in the order they are declared.
  platform::Machine pc_;
  screen::Screen s_{pc_};
  Renderer r_{s_};
  std::vector<uint8_t> page_;
};

TEST_F(MeshTest, RotatesAndProjects) {
  struct Case {
    const char* name;
    Vertex v;
    uint8_t angle_x, angle_y, angle_z, scale_shift;
    int16_t centre_x, centre_y;
    Vertex rotated;
    int16_t screen_x, screen_y;
  };
  // Angles count 256 to a turn, so 64 is a quarter turn. Both screen axes subtract from the
  // centre: x = 30 at z = 0 lands at 100 - 30 = 70. A larger z widens the offsets, so at z = 30
  // the point (10, 20) lands 12 and 24 pixels from the centre instead of 10 and 20.
  const Case cases[] = {
      {"angles 0 keep the vertex, +x left", {30, 0, 0}, 0, 0, 0, 0, 100, 50, {30, 0, 0}, 70, 50},
      {"+y up", {0, 30, 0}, 0, 0, 0, 0, 100, 50, {0, 30, 0}, 100, 20},
      {"+z toward the eye", {10, 20, 30}, 0, 0, 0, 0, 100, 50, {10, 20, 30}, 88, 26},
      {"AngleY 64 gives (z, y, -x)", {10, 20, 30}, 0, 64, 0, 0, 100, 50, {30, 20, -10}, 72, 32},
      {"AngleZ 64 gives (y, -x, z)", {10, 20, 30}, 0, 0, 64, 0, 0, 0, {20, -10, 30}, -24, 12},
      {"AngleX 64", {10, 20, 30}, 64, 0, 0, 0, 0, 0, {10, -30, 20}, -11, 33},
      {"ScaleShift 1 doubles after the centre", {0, 0, 0}, 0, 0, 0, 1, 100, 50, {0, 0, 0}, 200, 100},
      // x * Ct[1] - z * St[1] = 2 * -128 - (-85) * 3 = -1, which divides to 0.
      {"-1 / 128 is 0", {2, 0, -85}, 0, 1, 0, 0, 0, 0, {0, 0, -85}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransformedVertices t;
    const Vertex vertices[] = {c.v};
    RotateAndProject(r_, vertices,
                     {.CentreX = c.centre_x,
                      .CentreY = c.centre_y,
                      .LastVertex = 0,
                      .AngleX = c.angle_x,
                      .AngleY = c.angle_y,
                      .AngleZ = c.angle_z,
                      .ScaleShift = c.scale_shift},
                     t);
    // In the last case this tells a division from a shift: -1 / 128 is 0, while an arithmetic
    // shift right by 7 would leave -1.
    EXPECT_EQ(t.X[0], c.rotated.X);
    EXPECT_EQ(t.Y[0], c.rotated.Y);
    EXPECT_EQ(t.Z[0], c.rotated.Z);
    EXPECT_EQ(t.ScreenX[0], c.screen_x);
    EXPECT_EQ(t.ScreenY[0], c.screen_y);
  }
}

TEST_F(MeshTest, SortFacesEndsInTheQuicksortsOrder) {
  struct Case {
    std::vector<int16_t> keys;
    std::vector<uint8_t> order;
  };
  // Faces of equal depth do not keep their table order: three keys of 7 end as {2, 1, 0}, where a
  // stable sort would give {0, 1, 2}. The sorted order is also the painting order, so another
  // algorithm could change the picture where such faces overlap.
  const Case cases[] = {
      {{5, 3, 5, 1}, {3, 1, 0, 2}},
      {{7, 7, 7}, {2, 1, 0}},
      {{4}, {0}},
  };
  for (const Case& c : cases) {
    for (size_t k = 0; k < c.keys.size(); ++k) {
      r_.FaceDepth[k] = c.keys[k];
      // Starting from 0, 1, 2 and so on, each entry names after the sort the slot its depth came
      // from.
      r_.FaceOrder[k] = static_cast<uint8_t>(k);
    }
    SortFaces(r_, static_cast<uint8_t>(c.keys.size() - 1));
    EXPECT_EQ(std::vector<uint8_t>(r_.FaceOrder.begin(), r_.FaceOrder.begin() + c.order.size()), c.order);
  }
}

TEST_F(MeshTest, SortFacesSortsAFullTableAndCarriesTheFaceNumbers) {
  std::array<int16_t, kMaxMeshItems> keys{};
  for (int k = 0; k < kMaxMeshItems; ++k) {
    // The keys run from -11 to 11 and repeat after 23 entries, which mixes negative depths and
    // ties: k = 0 gives -11, k = 1 gives 37 % 23 - 11 = 3.
    keys[k] = static_cast<int16_t>((k * 37) % 23 - 11);
    r_.FaceDepth[k] = keys[k];
    r_.FaceOrder[k] = static_cast<uint8_t>(k);
  }
  SortFaces(r_, kMaxMeshItems - 1);
  EXPECT_TRUE(std::is_sorted(r_.FaceDepth.begin(), r_.FaceDepth.end()));
  // Comparing keys alone would miss a face number stored twice in place of another with the same
  // depth, so each number is also ticked off here.
  std::array<bool, kMaxMeshItems> seen{};
  for (int i = 0; i < kMaxMeshItems; ++i) {
    EXPECT_EQ(keys[r_.FaceOrder[i]], r_.FaceDepth[i]);
    seen[r_.FaceOrder[i]] = true;
  }
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }));
}

// Six squares of side 10 side by side, square k at depth z = 10 k, so square
// 0 is the farthest; every face in band 64.
struct Squares {
  Squares() {
    for (int k = 0; k < 6; ++k) {
      // Screen x falls as x grows, so square 0 is the leftmost. A pitch of 25 for a side of 10
      // leaves gaps of 15, so that no square covers the centre of another.
      const auto x = static_cast<int16_t>(60 - 25 * k);
      const auto z = static_cast<int16_t>(10 * k);
      // The corners go round the square: (x, 0), (x + 10, 0), (x + 10, 10), (x, 10). Corners 0 and
      // 2 are therefore opposite, which the centre calculation in the test below relies on.
      for (int c = 0; c < 4; ++c)
        vertices[4 * k + c] = {static_cast<int16_t>(x + (c == 1 || c == 2 ? 10 : 0)),
                               static_cast<int16_t>(c >= 2 ? 10 : 0), z};
      const auto v = static_cast<uint8_t>(4 * k);
      faces[k] = {64, v, static_cast<uint8_t>(v + 1), static_cast<uint8_t>(v + 2), static_cast<uint8_t>(v + 3)};
    }
  }
  std::array<Vertex, 24> vertices{};
  std::array<Face, 6> faces{};
};

TEST_F(MeshTest, SkipFacesLeavesOutTheFarthestFacesButTheMarkerIsPainted) {
  const Squares squares;
  TransformedVertices t;
  const MeshView view{.CentreX = 160, .CentreY = 100, .LastVertex = 23, .LastFace = 5};
  // This separate projection yields the screen positions to probe; SkipFaces is the one field in
  // which the views drawn below differ from this one.
  RotateAndProject(r_, squares.vertices, view, t);
  // With six faces, 6 skips them all, and 200, which is past the end of the table, must give the
  // same result.
  for (uint8_t skip : {uint8_t{0}, uint8_t{2}, uint8_t{6}, uint8_t{200}}) {
    SCOPED_TRACE(testing::Message() << "SkipFaces " << int{skip});
    std::fill(page_.begin(), page_.end(), uint8_t{0});
    r_.LightX = 1000;  // far away: every shade caps at 63.0
    MeshView skipping = view;
    skipping.SkipFaces = skip;
    DrawMesh(r_, {.Vertices = squares.vertices, .Faces = squares.faces}, skipping);
    for (int k = 0; k < 6; ++k) {
      // Centre of square k on screen, between its first and third vertex.
      const int x = (t.ScreenX[4 * k] + t.ScreenX[4 * k + 2]) / 2;
      const int y = (t.ScreenY[4 * k] + t.ScreenY[4 * k + 2]) / 2;
      // A painted square shows 64 + 63 = 127, its base colour plus the capped shade. Square 0 is
      // the farthest, so the skipped ones are those with k below SkipFaces.
      EXPECT_EQ(Pixel(x, y), k >= skip ? 127 : 0) << "square " << k;
    }
    // The marker is four pixels of index 159 in row 2. The pixels on either side pin down its
    // width, and it must appear even when no face is painted.
    for (int x = 126; x <= 129; ++x) EXPECT_EQ(Pixel(x, 2), 159) << x;
    EXPECT_EQ(Pixel(125, 2), 0);
    EXPECT_EQ(Pixel(130, 2), 0);
  }
}

TEST_F(MeshTest, FacesOverdrawFarToNearWhateverTheirTableOrder) {
  // Two squares over the same screen area: the near one in band 64, the far
  // one in band 0.
  const std::array<Vertex, 8> vertices = {{{-10, -10, 20},
                                           {10, -10, 20},
                                           {10, 10, 20},
                                           {-10, 10, 20},
                                           {-10, -10, -20},
                                           {10, -10, -20},
                                           {10, 10, -20},
                                           {-10, 10, -20}}};
  const std::array<Face, 2> near_first = {{{64, 0, 1, 2, 3}, {0, 4, 5, 6, 7}}};
  const std::array<Face, 2> far_first = {{{0, 4, 5, 6, 7}, {64, 0, 1, 2, 3}}};
  // The far square, smaller on screen, lies wholly behind the near one: the
  // page is the near square drawn alone.
  const std::array<Face, 1> near_alone = {{{64, 0, 1, 2, 3}}};
  // All eight vertices are passed although one face is drawn, so vertex numbers and shades match
  // those of the two-face runs.
  DrawMesh(r_, {.Vertices = vertices, .Faces = near_alone},
           {.CentreX = 160, .CentreY = 100, .LastVertex = 7, .LastFace = 0});
  const std::vector<uint8_t> want = page_;
  for (const auto& faces : {near_first, far_first}) {
    std::fill(page_.begin(), page_.end(), uint8_t{0});
    DrawMesh(r_, {.Vertices = vertices, .Faces = faces},
             {.CentreX = 160, .CentreY = 100, .LastVertex = 7, .LastFace = 1});
    // The four corners of each square share one z, so its depth key is that z, and the farther
    // square sorts first whichever table is used.
    EXPECT_EQ(r_.FaceDepth[0], -20);
    EXPECT_EQ(r_.FaceDepth[1], 20);
    EXPECT_EQ(faces[r_.FaceOrder[0]].BaseColour, 0);
    // Shades add at most 63 to the base colour, so 64 or more can come from the near square but
    // not from the far one in band 0.
    EXPECT_GE(Pixel(160, 100), 64);
    int differ = 0;
    for (size_t i = 0; i < page_.size(); ++i) differ += page_[i] != want[i];
    EXPECT_EQ(differ, 0) << "pixels differ from the near square drawn alone";
  }
}

TEST_F(MeshTest, ShadesBySquaredLightDistance) {
  struct Case {
    const char* name;
    bool tested;  // DrawMeshTested; otherwise DrawMesh
    uint16_t bias;
    Vertex light;  // relative to the vertex at the origin
    uint16_t shade;
  };
  // The shade is four times the difference between the squared distance and the bias, taken as
  // positive and capped at 63 * 256 = 16128. Light (8, 6, 0) gives 64 + 36 = 100 and so 400, whose
  // high byte is index offset 1. With bias 5120, squared distance 4920 is 200 short and gives 800.
  const Case cases[] = {
      {"distance 100: index offset 1", true, 0, {8, 6, 0}, 400},
      {"distance 4030", true, 0, {45, 39, 22}, 16120},
      {"distance 4033 caps at 63.0", true, 0, {42, 37, 30}, 16128},
      {"DrawMesh with ShadeBias 0 shades alike", false, 0, {8, 6, 0}, 400},
      {"ShadeBias 5120 at distance 5120", false, 5120, {64, 32, 0}, 0},
      {"ShadeBias 5120 at distance 0", false, 5120, {0, 0, 0}, 16128},
      {"ShadeBias 5120 at distance 5220", false, 5120, {50, 44, 28}, 400},
      {"ShadeBias 5120 at distance 4920", false, 5120, {50, 44, 22}, 800},
      {"ShadeBias is ignored by DrawMeshTested", true, 5120, {8, 6, 0}, 400},
  };
  const Vertex vertices[] = {{0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r_.LightX = c.light.X;
    r_.LightY = c.light.Y;
    r_.LightZ = c.light.Z;
    r_.ShadeBias = c.bias;
    // One vertex and no faces are enough, because the result is read from VertexShade rather than
    // from the page.
    const Mesh mesh{.Vertices = vertices, .Faces = {}};
    const MeshView view{.CentreX = 160, .CentreY = 100, .LastVertex = 0, .LastFace = 0};
    if (c.tested) {
      DrawMeshTested(r_, mesh, view);
    } else {
      DrawMesh(r_, mesh, view);
    }
    EXPECT_EQ(r_.VertexShade[0], c.shade);
  }
}

TEST_F(MeshTest, FaceColourIsBasePlusVertexShade) {
  // A square facing the eye with the light at its top-left vertex.
  const std::array<Vertex, 4> vertices = {{{0, 0, 0}, {-40, 0, 0}, {-40, 40, 0}, {0, 40, 0}}};
  const std::array<Face, 1> faces = {{{64, 0, 1, 2, 3}}};
  const Mesh mesh{.Vertices = vertices, .Faces = faces};
  const MeshView view{.CentreX = 100, .CentreY = 100, .LastVertex = 3, .LastFace = 0};
  // The light and bias are left as a new Renderer has them; the shades below hold for a light at
  // the origin and bias 0: 40 * 40 * 4 = 6400 at one side's distance and twice that across the
  // diagonal.
  DrawMesh(r_, mesh, view);
  EXPECT_EQ(r_.VertexShade[0], 0);
  EXPECT_EQ(r_.VertexShade[1], 6400);
  EXPECT_EQ(r_.VertexShade[2], 12800);
  EXPECT_EQ(Pixel(100, 100), 64);  // the first vertex's own colour
  // Tested with base 64 over index 0: (0 + 64) > new never holds in band 64.
  std::fill(page_.begin(), page_.end(), uint8_t{0});
  DrawMeshTested(r_, mesh, view);
  // The face leaves the zero page as it was, and the four pixels that do change are those of the
  // marker.
  EXPECT_EQ(std::count(page_.begin(), page_.end(), uint8_t{0}), screen::kPageBytes - 4);
}

}  // namespace
}  // namespace render3d
