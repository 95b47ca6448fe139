/*
 * Supplies the vertex and face tables of seven solids, ready to be drawn as quads. The cube and
 * the pyramid are listed by hand; the others are computed at compile time, so a wrong radius or a
 * write past a table stops the build. Round shapes start from kRingTable: a radius picks twelve
 * points, PutRing lifts them to a height as vertices, and PutBand joins two such rings with faces.
 * The washer does this directly, while the sphere, dome and spindle go through Lathe. The Mesh
 * objects at the end only refer to the finished arrays, which live as long as the program.
 */
#include "render3d/meshes.h"

#include <cstddef>

namespace render3d {

// Twelve (x, z) points to a radius, in steps of about 30 degrees from +x towards +z, rounded to
// integers. Point j + 3 is point j turned a quarter circle, (x, z) to (-z, x): for radius 20, (17,
// 9) becomes (-9, 17), then (-17, -9), then (9, -17). Faces pair points of different rings by
// index, so each ring has to keep the same start and direction.
constexpr std::array<Ring, 8> kRingTable = {{
    {5, {{{5, 0}, {4, 2}, {2, 4}, {0, 5}, {-2, 4}, {-4, 2}, {-5, 0}, {-4, -2}, {-2, -4}, {0, -5}, {2, -4}, {4, -2}}}},
    {15,
     {{{15, 0},
       {13, 7},
       {7, 12},
       {0, 15},
       {-7, 13},
       {-12, 7},
       {-15, 0},
       {-13, -7},
       {-7, -12},
       {0, -15},
       {7, -13},
       {12, -7}}}},
    {20,
     {{{20, 0},
       {17, 9},
       {10, 17},
       {0, 20},
       {-9, 17},
       {-17, 10},
       {-20, 0},
       {-17, -9},
       {-10, -17},
       {0, -20},
       {9, -17},
       {17, -10}}}},
    {25,
     {{{25, 0},
       {21, 12},
       {12, 21},
       {0, 25},
       {-12, 21},
       {-21, 12},
       {-25, 0},
       {-21, -12},
       {-12, -21},
       {0, -25},
       {12, -21},
       {21, -12}}}},
    {30,
     {{{30, 0},
       {26, 14},
       {15, 25},
       {0, 30},
       {-14, 26},
       {-25, 15},
       {-30, 0},
       {-26, -14},
       {-15, -25},
       {0, -30},
       {14, -26},
       {25, -15}}}},
    {35,
     {{{35, 0},
       {30, 17},
       {17, 30},
       {0, 35},
       {-17, 30},
       {-30, 17},
       {-35, 0},
       {-30, -17},
       {-17, -30},
       {0, -35},
       {17, -30},
       {30, -17}}}},
    {40,
     {{{40, 0},
       {34, 19},
       {20, 34},
       {0, 40},
       {-19, 34},
       {-34, 20},
       {-40, 0},
       {-34, -19},
       {-20, -34},
       {0, -40},
       {19, -34},
       {34, -20}}}},
    {45,
     {{{45, 0},
       {39, 22},
       {22, 38},
       {0, 45},
       {-22, 39},
       {-38, 22},
       {-45, 0},
       {-39, -22},
       {-22, -38},
       {0, -45},
       {22, -39},
       {38, -22}}}},
}};

const std::array<Ring, 8> RingTable = kRingTable;

namespace {

constexpr int kRingSize = 12;

// A ring of the lathe meshes: its radius (a RingTable entry) and height.
struct RingPlace {
  int16_t Radius;
  int16_t Y;
};

// The match is exact, with no interpolation between radii. It searches kRingTable because
// RingTable, being const but not constexpr, can't be read in constant evaluation.
constexpr const Ring& RingOfRadius(int16_t radius) {
  for (const Ring& ring : kRingTable)
    if (ring.Radius == radius) return ring;
  throw "radius not in RingTable";  // a compile-time error in constant evaluation
}

// Puts the twelve vertices of `place` at first..first + 11.
template <size_t N>
constexpr void PutRing(std::array<Vertex, N>& vertices, int first, RingPlace place) {
  const Ring& ring = RingOfRadius(place.Radius);
  for (int j = 0; j < kRingSize; ++j) vertices[first + j] = {ring.Points[j][0], place.Y, ring.Points[j][1]};
}

// The cast is explicit because a braced Face rejects narrowing from int. Vertex numbers must stay
// below 256 or they would wrap silently; the highest used here is 133, the top pole of the
// spindle.
constexpr uint8_t Vx(int n) { return static_cast<uint8_t>(n); }
// Vertex j of the ring that starts at vertex `first`, j taken modulo 12.
constexpr uint8_t RingVertex(int first, int j) { return Vx(first + j % kRingSize); }

// A band between the rings starting at `lower` and `upper`, for j = 0..11:
// (lower[j + 1], lower[j], upper[j], upper[j + 1]).
template <size_t N>
constexpr void PutBand(std::array<Face, N>& faces, int& next, uint8_t colour, int lower, int upper) {
  // The modulo in RingVertex closes the band: with lower = 1, upper = 13 and j = 11 the face is
  // (1, 12, 24, 13), back at the first vertex of each ring. `next` is the caller's running index,
  // so successive calls append and their order fixes the face numbers.
  for (int j = 0; j < kRingSize; ++j)
    faces[next++] = {colour, RingVertex(lower, j + 1), RingVertex(lower, j), RingVertex(upper, j),
                     RingVertex(upper, j + 1)};
}

// --- PlateMesh ---

constexpr std::array<int16_t, 6> kPlateGrid = {-40, -30, -10, 10, 30, 40};

// Rows run along y and columns along x, all at z = 0. Vertex 6 * r + c for r = 1, c = 2 is vertex
// 8, at (-10, -30, 0). The grid spacing is 10, 20, 20, 20, 10, so the border cells are narrower
// than the inner ones.
constexpr std::array<Vertex, 36> PlateVertices() {
  std::array<Vertex, 36> v{};
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) v[6 * r + c] = {kPlateGrid[c], kPlateGrid[r], 0};
  return v;
}

constexpr std::array<Face, 25> PlateFaces() {
  std::array<Face, 25> f{};
  // The parity of r + c alternates two colour bands like a chessboard. For r = 1, c = 2 it is odd,
  // so face 7 gets base 64 and the corners 8, 14, 15, 9, which go round the cell rather than
  // across it.
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c)
      f[5 * r + c] = {static_cast<uint8_t>((r + c) % 2 == 0 ? 0 : 64), Vx(6 * r + c), Vx(6 * (r + 1) + c),
                      Vx(6 * (r + 1) + c + 1), Vx(6 * r + c + 1)};
  return f;
}

constexpr std::array<Vertex, 36> kPlateVertices = PlateVertices();
constexpr std::array<Face, 25> kPlateFaces = PlateFaces();

// --- CubeMesh and PyramidMesh ---

constexpr std::array<Vertex, 8> kCubeVertices = {{
    {-30, -30, -30},
    {-30, -30, 30},
    {30, -30, 30},
    {30, -30, -30},
    {-30, 30, -30},
    {-30, 30, 30},
    {30, 30, 30},
    {30, 30, -30},
}};
// The first number of each entry is the base colour, the other four are corners. The first face is
// thus colour 0 with corners 0, 4, 5, 1: the side at x = -30.
constexpr std::array<Face, 6> kCubeFaces = {{
    {0, 0, 4, 5, 1},
    {0, 0, 3, 7, 4},
    {0, 0, 1, 2, 3},
    {0, 5, 6, 7, 4},
    {0, 2, 3, 7, 6},
    {0, 2, 6, 5, 1},
}};

constexpr std::array<Vertex, 5> kPyramidVertices = {{
    {0, 40, 0},
    {40, -40, 0},
    {0, -40, 40},
    {-40, -40, 0},
    {0, -40, -40},
}};
// All six are triangles closed by repeating V1, and the last two share the edge 1-3 to make up the
// square base. The repeated corner counts twice in the depth key: for the first face, z values of
// 0, -40, 0, 0 give -10, not the -13 of a plain three-corner mean.
constexpr std::array<Face, 6> kPyramidFaces = {{
    {0, 0, 4, 1, 0},
    {0, 0, 2, 1, 0},
    {0, 0, 3, 2, 0},
    {0, 0, 3, 4, 0},
    {0, 4, 3, 1, 4},
    {0, 3, 2, 1, 3},
}};

// --- WasherMesh: four rings, no poles ---

constexpr std::array<RingPlace, 4> kWasherRings = {{{45, 35}, {35, 35}, {35, 25}, {45, 25}}};

constexpr std::array<Vertex, 48> WasherVertices() {
  std::array<Vertex, 48> v{};
  for (int m = 0; m < 4; ++m) PutRing(v, kRingSize * m, kWasherRings[m]);
  return v;
}

constexpr std::array<Face, 48> WasherFaces() {
  std::array<Face, 48> f{};
  // Each constant is the first vertex of a ring, in the order of kWasherRings. Rings 0 and 3 have
  // the outer radius, 1 and 2 the inner, so walking 0, 1, 2, 3 and back to 0 goes once round the
  // rectangular cross-section and leaves no open edge.
  constexpr int R0 = 0, R1 = 12, R2 = 24, R3 = 36;
  int next = 0;
  // The top: (R0[j], R1[j], R1[j + 1], R0[j + 1]).
  for (int j = 0; j < kRingSize; ++j)
    f[next++] = {0, RingVertex(R0, j), RingVertex(R1, j), RingVertex(R1, j + 1), RingVertex(R0, j + 1)};
  PutBand(f, next, 0, R1, R2);  // the inner wall
  PutBand(f, next, 0, R2, R3);  // the bottom
  PutBand(f, next, 0, R3, R0);  // the outer wall
  return f;
}

constexpr std::array<Vertex, 48> kWasherVertices = WasherVertices();
constexpr std::array<Face, 48> kWasherFaces = WasherFaces();

// --- The lathe meshes ---
//
// Vertex 0 is the bottom pole (or, without a bottom cap, a vertex no face
// uses), then the rings from the lowest up, then the top pole. The faces are
// the bottom cap, the bands between neighbouring rings and the top cap.

template <size_t Rings>
struct Lathe {
  Vertex Bottom;
  bool BottomCap;
  std::array<RingPlace, Rings> RingPlaces;
  Vertex Top;
  uint8_t BottomCapColour;
  // Entry m colours the band between rings m and m + 1, hence one entry fewer than there are
  // rings.
  std::array<uint8_t, Rings - 1> BandColours;
  uint8_t TopCapColour;

  static constexpr size_t VertexCount = 2 + kRingSize * Rings;

  // Twelve faces for each cap and each band; the top cap is not optional. The sphere has 12 * (1 +
  // 5 + 1) = 84, the dome, without a bottom cap, 12 * (0 + 3 + 1) = 48.
  constexpr size_t FaceCount() const { return kRingSize * ((BottomCap ? 1 : 0) + (Rings - 1) + 1); }

  constexpr std::array<Vertex, VertexCount> Vertices() const {
    std::array<Vertex, VertexCount> v{};
    v[0] = Bottom;
    for (size_t m = 0; m < Rings; ++m) PutRing(v, static_cast<int>(1 + kRingSize * m), RingPlaces[m]);
    v[VertexCount - 1] = Top;
    return v;
  }

  // N has to come from outside, since the function can't use its own object's FaceCount() as an
  // array size. It must equal that count: a smaller N fails to compile, a larger one leaves
  // all-zero faces at the end.
  template <size_t N>
  constexpr std::array<Face, N> Faces() const {
    std::array<Face, N> f{};
    int next = 0;
    // Rings start at 1 because vertex 0 is reserved even when there is no bottom cap, so the
    // numbering is the same in both cases.
    const auto ring = [](size_t m) { return static_cast<int>(1 + kRingSize * m); };
    if (BottomCap) {
      // (R0[j + 1], bottom pole, R0[j], R0[j + 1]).
      for (int j = 0; j < kRingSize; ++j)
        f[next++] = {BottomCapColour, RingVertex(ring(0), j + 1), 0, RingVertex(ring(0), j),
                     RingVertex(ring(0), j + 1)};
    }
    for (size_t m = 0; m + 1 < Rings; ++m) PutBand(f, next, BandColours[m], ring(m), ring(m + 1));
    // (Rlast[j], top pole, Rlast[j + 1], Rlast[j]).
    const int last = ring(Rings - 1);
    for (int j = 0; j < kRingSize; ++j)
      f[next++] = {TopCapColour, RingVertex(last, j), Vx(VertexCount - 1), RingVertex(last, j + 1),
                   RingVertex(last, j)};
    return f;
  }
};

constexpr Lathe<6> kSphere = {
    {0, -30, 0},          true, {{{15, -25}, {25, -15}, {30, -5}, {30, 5}, {25, 15}, {15, 25}}}, {0, 30, 0}, 0,
    {64, 64, 64, 64, 64}, 0};
// Open underneath: the lowest ring lies at y = 0 and no face covers it. BottomCapColour is
// therefore never read.
constexpr Lathe<4> kDome = {{0, 0, 0}, false, {{{40, 0}, {35, 10}, {25, 20}, {5, 25}}}, {0, 30, 0}, 0, {0, 0, 0}, 63};
// Two rings of radius 15, at y = -20 and y = 60, form the long straight shaft. The six bands up to
// y = 60 use base 0, the four above it and the top cap base 64. The farthest vertex is 105 from
// the origin, which keeps the rotated mesh in front of the eye at 180 and the product 180 * 105 =
// 18900 within 16 bits.
constexpr Lathe<11> kSpindle = {{0, -105, 0},
                                true,
                                {{{15, -100},
                                  {30, -85},
                                  {40, -65},
                                  {35, -45},
                                  {25, -30},
                                  {15, -20},
                                  {15, 60},
                                  {20, 65},
                                  {25, 75},
                                  {20, 85},
                                  {15, 90}}},
                                {0, 95, 0},
                                0,
                                {0, 0, 0, 0, 0, 0, 64, 64, 64, 64},
                                64};

constexpr auto kSphereVertices = kSphere.Vertices();
constexpr auto kSphereFaces = kSphere.Faces<kSphere.FaceCount()>();
constexpr auto kDomeVertices = kDome.Vertices();
constexpr auto kDomeFaces = kDome.Faces<kDome.FaceCount()>();
constexpr auto kSpindleVertices = kSpindle.Vertices();
constexpr auto kSpindleFaces = kSpindle.Faces<kSpindle.FaceCount()>();

static_assert(kSphereVertices.size() == 74 && kSphereFaces.size() == 84);
static_assert(kDomeVertices.size() == 50 && kDomeFaces.size() == 48);
static_assert(kSpindleVertices.size() == 134 && kSpindleFaces.size() == 144);

}  // namespace

// A Mesh holds spans, not copies, so the arrays behind it must have static storage. MeshView takes
// the last index rather than a count: all of SpindleMesh is LastVertex 133 and LastFace 143.
const Mesh PlateMesh = {kPlateVertices, kPlateFaces};
const Mesh CubeMesh = {kCubeVertices, kCubeFaces};
const Mesh PyramidMesh = {kPyramidVertices, kPyramidFaces};
const Mesh WasherMesh = {kWasherVertices, kWasherFaces};
const Mesh SphereMesh = {kSphereVertices, kSphereFaces};
const Mesh DomeMesh = {kDomeVertices, kDomeFaces};
const Mesh SpindleMesh = {kSpindleVertices, kSpindleFaces};

}  // namespace render3d
