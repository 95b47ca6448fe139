#include "render3d/mesh.h"

#include <algorithm>
#include <array>

#include "render3d/quad_fill.h"
#include "render3d/wrap16.h"
#include "screen/draw.h"

namespace render3d {

namespace {

// The eye lies at z = 180 (kEyeDistance), looking down the z axis; the projection
// divides by the vertex's z minus this distance.
constexpr int16_t kEyeDistance = 180;
constexpr uint32_t kMaxShade = 0x3F00;  // 63.0 in 8.8: the last index of a band

// The step-5 marker: four pixels in colour 159 on row 2.
constexpr int16_t kMarkerLeft = 126;
constexpr int16_t kMarkerRight = 129;
constexpr int16_t kMarkerRow = 2;
constexpr uint8_t kMarkerColour = 159;

// A 16-bit multiplication keeping the low word.
constexpr int16_t Mul16(int16_t a, int16_t b) { return Wrap16(int32_t{a} * b); }
// (a - b) / 128 in 16 bits, truncating toward zero (so -1 / 128 is 0).
constexpr int16_t Rotated(int16_t a, int16_t b) { return Wrap16(Wrap16(int32_t{a} - b) / TableAmplitude); }
// A 16-bit left shift; counts of 16 or more leave nothing.
constexpr int16_t Shl16(int16_t v, uint8_t count) {
  return count >= 16 ? int16_t{0}
                     : Wrap16(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(v)) << count));
}

// Step 2: each face's depth key is the mean of its four rotated z values.
void FaceDepths(Renderer& r, std::span<const Face> Faces, int count, const TransformedVertices& t) {
  for (int k = 0; k < count; ++k) {
    const Face& f = Faces[k];
    const int16_t sum = Wrap16(int32_t{t.Z[f.V1]} + t.Z[f.V2] + t.Z[f.V3] + t.Z[f.V4]);
    r.FaceDepth[k] = Wrap16(sum / 4);
    r.FaceOrder[k] = static_cast<uint8_t>(k);
  }
}

// Step 4: the squared distance from the light point, less `bias` when
// `biased`, times 4 and capped at 63.0. The sum and the difference are taken
// wide, so neither overflows.
void ShadeVertices(Renderer& r, int count, const TransformedVertices& t, bool biased) {
  for (int i = 0; i < count; ++i) {
    const int64_t dx = int64_t{t.X[i]} - r.LightX;
    const int64_t dy = int64_t{t.Y[i]} - r.LightY;
    const int64_t dz = int64_t{t.Z[i]} - r.LightZ;
    int64_t s = dx * dx + dy * dy + dz * dz;
    if (biased) s = s >= r.ShadeBias ? s - r.ShadeBias : r.ShadeBias - s;
    r.VertexShade[i] = static_cast<uint16_t>(std::min<int64_t>(4 * s, kMaxShade));
  }
}

void SortFaceRange(Renderer& r, int lo, int hi) {
  int i = lo;
  int j = hi;
  const int16_t pivot = r.FaceDepth[(lo + hi) / 2];
  do {
    while (r.FaceDepth[i] < pivot) ++i;
    while (pivot < r.FaceDepth[j]) --j;
    if (i <= j) {
      std::swap(r.FaceDepth[i], r.FaceDepth[j]);
      std::swap(r.FaceOrder[i], r.FaceOrder[j]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (lo < j) SortFaceRange(r, lo, j);
  if (i < hi) SortFaceRange(r, i, hi);
}

enum class Fill { Plain, Tested };

void Draw(Renderer& r, const Mesh& mesh, const MeshView& view, Fill fill) {
  // The work is bounded by LastVertex and LastFace, and never reaches past
  // the tables given or the working arrays.
  const int vertices = std::min({int{view.LastVertex} + 1, static_cast<int>(mesh.Vertices.size()), kMaxMeshItems});
  const int faces = std::min({int{view.LastFace} + 1, static_cast<int>(mesh.Faces.size()), kMaxMeshItems});

  TransformedVertices t;
  RotateAndProject(r, mesh.Vertices, view, t);
  FaceDepths(r, mesh.Faces, faces, t);
  if (faces > 0) SortFaces(r, static_cast<uint8_t>(faces - 1));
  ShadeVertices(r, vertices, t, fill == Fill::Plain);
  screen::HLine(r.screen, kMarkerLeft, kMarkerRight, kMarkerRow, kMarkerColour);

  for (int i = view.SkipFaces; i < faces; ++i) {
    const Face& f = mesh.Faces[r.FaceOrder[i]];
    // A face naming a vertex that was not processed is left out.
    if (std::max({f.V1, f.V2, f.V3, f.V4}) >= vertices) continue;
    const uint16_t base = static_cast<uint16_t>(f.BaseColour << 8);
    const auto corner = [&](uint8_t v) {
      return QuadVertex{.X = t.ScreenX[v], .Y = t.ScreenY[v], .Colour = static_cast<uint16_t>(base + r.VertexShade[v])};
    };
    const Quad quad{.V1 = corner(f.V1), .V2 = corner(f.V2), .V3 = corner(f.V3), .V4 = corner(f.V4)};
    if (fill == Fill::Plain) {
      FillQuad(r, quad);
    } else {
      FillQuadTested(r, quad, f.BaseColour);
    }
  }
}

}  // namespace

// Step 1: about y (AngleY) first, then z (AngleZ), then x (AngleX); then the
// perspective projection about the centre, shifted left by ScaleShift.
void RotateAndProject(const Renderer& r, std::span<const Vertex> Vertices, const MeshView& view,
                      TransformedVertices& t) {
  const auto& Ct = r.Tables.CosineTable;
  const auto& St = r.Tables.SineTable;
  const int count = std::min({int{view.LastVertex} + 1, kMaxMeshItems, static_cast<int>(Vertices.size())});
  for (int i = 0; i < count; ++i) {
    const Vertex& v = Vertices[i];
    const int16_t x1 = Rotated(Mul16(v.X, Ct[view.AngleY]), Mul16(v.Z, St[view.AngleY]));
    const int16_t z1 = Rotated(Mul16(v.Z, Ct[view.AngleY]), Wrap16(-Mul16(v.X, St[view.AngleY])));
    const int16_t y1 = Rotated(Mul16(v.Y, Ct[view.AngleZ]), Mul16(x1, St[view.AngleZ]));
    const int16_t xr = Rotated(Mul16(x1, Ct[view.AngleZ]), Wrap16(-Mul16(v.Y, St[view.AngleZ])));
    const int16_t yr = Rotated(Mul16(y1, Ct[view.AngleX]), Wrap16(-Mul16(z1, St[view.AngleX])));
    const int16_t zr = Rotated(Mul16(z1, Ct[view.AngleX]), Mul16(y1, St[view.AngleX]));
    t.X[i] = xr;
    t.Y[i] = yr;
    t.Z[i] = zr;
    // Negative for every vertex in front of the eye. A vertex at the eye's
    // own depth lies outside what the meshes reach; it is divided by -1
    // rather than by zero.
    int16_t divisor = Wrap16(int32_t{zr} - kEyeDistance);
    if (divisor == 0) divisor = -1;
    const int16_t px = Wrap16(Mul16(kEyeDistance, xr) / divisor);
    const int16_t py = Wrap16(Mul16(kEyeDistance, yr) / divisor);
    t.ScreenX[i] = Shl16(Wrap16(int32_t{px} + view.CentreX), view.ScaleShift);
    t.ScreenY[i] = Shl16(Wrap16(int32_t{py} + view.CentreY), view.ScaleShift);
  }
}

void SortFaces(Renderer& r, uint8_t LastFace) { SortFaceRange(r, 0, LastFace); }

void DrawMesh(Renderer& r, const Mesh& mesh, const MeshView& view) { Draw(r, mesh, view, Fill::Plain); }

void DrawMeshTested(Renderer& r, const Mesh& mesh, const MeshView& view) { Draw(r, mesh, view, Fill::Tested); }

}  // namespace render3d
