// The 3D object show: seven scenes of the built-in meshes over the
// background on page 2, then three captions over the last frame and a fade
// to white. A key waiting at the start of any animation frame ends the part
// at once.
#include <string_view>

#include "parts/show.h"
#include "render3d/mesh.h"
#include "render3d/meshes.h"
#include "screen/font.h"
#include "screen/palette.h"

namespace parts {

namespace {

using render3d::DomeMesh;
using render3d::DrawMesh;
using render3d::DrawMeshTested;
using render3d::Mesh;

constexpr std::string_view kCaption1 = "  GOURAUD SHADING";
constexpr std::string_view kCaption2 = "IN REAL TIME AT 70HZ";
constexpr std::string_view kCaption3 = "CODED IN 3 DAYS.";
static_assert(kCaption1.size() == 17 && kCaption2.size() == 20 && kCaption3.size() == 16);

constexpr uint8_t kBackgroundPage = 2;
constexpr uint8_t kDrawPage = 1;
constexpr uint8_t kBackgroundColour = 159;

// A triple of byte angles; every step wraps modulo 256.
struct Angles {
  uint8_t a1 = 0;
  uint8_t a2 = 0;
  uint8_t a3 = 0;
  void Step(int d1, int d2, int d3) {
    a1 = static_cast<uint8_t>(a1 + d1);
    a2 = static_cast<uint8_t>(a2 + d2);
    a3 = static_cast<uint8_t>(a3 + d3);
  }
};

// Where the light stands in a scene, relative to the mesh's origin in
// rotated space.
struct LightPoint {
  int16_t X;
  int16_t Y;
  int16_t Z;
};

// The part's own state for one run.
struct ShowState {
  Show& show;
  Angles A;
  Angles B;
  uint16_t P = 0;  // the position counter

  int16_t Pos() const { return static_cast<int16_t>(P); }
  void StepA() { A.Step(2, 3, -2); }
  void StepB() { B.Step(3, 1, 0); }
  void StepAB() {
    StepA();
    StepB();
  }
  void Advance(uint16_t step) { P = static_cast<uint16_t>(P + step); }
  void SetLight(const LightPoint& light) {
    show.renderer.LightX = light.X;
    show.renderer.LightY = light.Y;
    show.renderer.LightZ = light.Z;
  }
};

int16_t Y(int value) { return static_cast<int16_t>(value); }

// Every mesh call draws a whole built-in mesh: LastVertex and LastFace are
// its last entries unless the scene says otherwise.
uint8_t LastVertex(const Mesh& m) { return static_cast<uint8_t>(m.Vertices.size() - 1); }
uint8_t LastFace(const Mesh& m) { return static_cast<uint8_t>(m.Faces.size() - 1); }

// One animation frame: the key test, a clean background on page 1, the
// scene's meshes, then the retrace and the copy to the screen. False when a
// key is waiting; nothing is drawn then.
template <typename Draw>
bool Frame(ShowState& st, Draw draw) {
  if (st.show.pc.console().KeyPressed()) return false;
  screen::Screen& s = st.show.screen;
  screen::CopyPage(s.PageTable[kBackgroundPage], s.PageTable[kDrawPage]);
  draw();
  screen::WaitRetrace(s);
  screen::CopyPage(s.CurrentPage, screen::ScreenPage(s));
  return true;
}

// Scene 1: the pyramid and the cube fall past the turning chequered plate.
bool FallingPastThePlate(ShowState& st) {
  using render3d::CubeMesh;
  using render3d::PlateMesh;
  using render3d::PyramidMesh;
  st.SetLight({.X = 30, .Y = 0, .Z = 40});
  st.P = 0;
  for (int frame = 0; frame < 351; ++frame) {
    const bool shown = Frame(st, [&] {
      render3d::Renderer& r = st.show.renderer;
      const Angles& A = st.A;
      const Angles& B = st.B;
      DrawMeshTested(r, PyramidMesh,
                     {.CentreX = 220,
                      .CentreY = Y(st.Pos() - 120),
                      .LastVertex = LastVertex(PyramidMesh),
                      .LastFace = LastFace(PyramidMesh),
                      .AngleX = B.a1,
                      .AngleY = B.a2,
                      .AngleZ = B.a3,
                      .ScaleShift = 0,
                      .SkipFaces = 2});
      DrawMeshTested(r, CubeMesh,
                     {.CentreX = 170,
                      .CentreY = Y(st.Pos() - 100),
                      .LastVertex = LastVertex(CubeMesh),
                      .LastFace = LastFace(CubeMesh),
                      .AngleX = A.a1,
                      .AngleY = B.a2,
                      .AngleZ = A.a3,
                      .ScaleShift = 0,
                      .SkipFaces = 1});
      DrawMeshTested(r, PlateMesh,
                     {.CentreX = 100,
                      .CentreY = 60,
                      .LastVertex = LastVertex(PlateMesh),
                      .LastFace = LastFace(PlateMesh),
                      .AngleX = A.a1,
                      .AngleY = A.a2,
                      .AngleZ = A.a3,
                      .ScaleShift = 1,
                      .SkipFaces = 0});
    });
    if (!shown) return false;
    st.StepAB();
    st.Advance(1);
  }
  return true;
}

// Scene 2: the plate loses its faces from the end of its table, one a frame,
// down to face 0 alone.
bool PlateLosingFaces(ShowState& st) {
  using render3d::PlateMesh;
  for (int n = 24; n >= 0; --n) {
    const bool shown = Frame(st, [&] {
      DrawMeshTested(st.show.renderer, PlateMesh,
                     {.CentreX = 100,
                      .CentreY = 60,
                      .LastVertex = LastVertex(PlateMesh),
                      .LastFace = static_cast<uint8_t>(n),
                      .AngleX = st.A.a1,
                      .AngleY = st.A.a2,
                      .AngleZ = st.A.a3,
                      .ScaleShift = 1,
                      .SkipFaces = 0});
    });
    if (!shown) return false;
    st.StepA();
  }
  return true;
}

// Scene 3: the washer rises through the falling sphere.
bool WasherThroughSphere(ShowState& st) {
  using render3d::SphereMesh;
  using render3d::WasherMesh;
  st.A = {};
  st.B = {};
  st.SetLight({.X = 20, .Y = 0, .Z = 60});
  st.P = 0;
  for (int frame = 0; frame < 241; ++frame) {
    const bool shown = Frame(st, [&] {
      render3d::Renderer& r = st.show.renderer;
      const Angles& A = st.A;
      const Angles& B = st.B;
      DrawMeshTested(r, WasherMesh,
                     {.CentreX = 80,
                      .CentreY = Y(170 - st.Pos()),
                      .LastVertex = LastVertex(WasherMesh),
                      .LastFace = LastFace(WasherMesh),
                      .AngleX = B.a1,
                      .AngleY = B.a2,
                      .AngleZ = B.a3,
                      .ScaleShift = 1,
                      .SkipFaces = 0});
      DrawMeshTested(r, SphereMesh,
                     {.CentreX = 90,
                      .CentreY = Y(st.Pos() - 50),
                      .LastVertex = LastVertex(SphereMesh),
                      .LastFace = LastFace(SphereMesh),
                      .AngleX = A.a1,
                      .AngleY = B.a2,
                      .AngleZ = B.a3,
                      .ScaleShift = 1,
                      .SkipFaces = 32});
    });
    if (!shown) return false;
    st.StepAB();
    st.Advance(1);
  }
  return true;
}

// Scenes 4 to 6: two domes, the first drawn plain at (60, y1), the second
// tested at (120, y2), both doubled on screen.
void DrawDomes(ShowState& st, int y1, int y2) {
  const Angles& A = st.A;
  const Angles& B = st.B;
  render3d::Renderer& r = st.show.renderer;
  DrawMesh(r, DomeMesh,
           {.CentreX = 60,
            .CentreY = Y(y1),
            .LastVertex = LastVertex(DomeMesh),
            .LastFace = LastFace(DomeMesh),
            .AngleX = 50,
            .AngleY = B.a2,
            .AngleZ = A.a3,
            .ScaleShift = 1,
            .SkipFaces = 0});
  DrawMeshTested(r, DomeMesh,
                 {.CentreX = 120,
                  .CentreY = Y(y2),
                  .LastVertex = LastVertex(DomeMesh),
                  .LastFace = LastFace(DomeMesh),
                  .AngleX = 60,
                  .AngleY = A.a2,
                  .AngleZ = A.a3,
                  .ScaleShift = 1,
                  .SkipFaces = 0});
}

bool DomesComingIn(ShowState& st) {
  st.SetLight({.X = 20, .Y = 10, .Z = 40});
  st.P = 0;
  for (int frame = 0; frame < 26; ++frame) {
    if (!Frame(st, [&] { DrawDomes(st, st.Pos(), 100 - st.Pos()); })) return false;
    st.StepAB();
    st.Advance(2);
  }
  return true;
}

bool DomesTurning(ShowState& st) {
  for (int frame = 0; frame < 121; ++frame) {
    if (!Frame(st, [&] { DrawDomes(st, 50, 50); })) return false;
    st.StepAB();
  }
  return true;
}

bool DomesLeaving(ShowState& st) {
  st.P = 0;
  for (int frame = 0; frame < 51; ++frame) {
    if (!Frame(st, [&] { DrawDomes(st, 50 - st.Pos(), st.Pos() + 50); })) return false;
    st.StepAB();
    st.Advance(2);
  }
  return true;
}

// Colours 64..127 from bright red down to black, written at once.
void RedRamp(screen::Screen& s) {
  for (int k = 63; k >= 0; --k) screen::SetColour(s, static_cast<uint8_t>(127 - k), static_cast<uint8_t>(k), 0, 0);
}

// Scene 7: the lathe body sinks through the screen under a red light.
bool SpindleUnderRedLight(ShowState& st) {
  using render3d::SpindleMesh;
  st.SetLight({.X = 0, .Y = 5, .Z = 40});
  st.show.renderer.ShadeBias = 5120;
  RedRamp(st.show.screen);
  st.P = 0;
  for (int frame = 0; frame < 201; ++frame) {
    const bool shown = Frame(st, [&] {
      DrawMesh(st.show.renderer, SpindleMesh,
               {.CentreX = 160,
                .CentreY = st.Pos(),
                .LastVertex = LastVertex(SpindleMesh),
                .LastFace = LastFace(SpindleMesh),
                .AngleX = st.A.a1,
                .AngleY = st.A.a2,
                .AngleZ = st.A.a3,
                .ScaleShift = 0,
                .SkipFaces = 40});
    });
    if (!shown) return false;
    st.StepA();
    st.Advance(1);
  }
  return true;
}

// The captions go straight onto the screen over the last frame; then all
// colours fade to white.
void CaptionsAndFade(screen::Screen& s) {
  screen::SetColour(s, 1, 35, 35, 35);
  screen::SetColour(s, 2, 63, 63, 63);
  screen::SelectPage(s, 0);
  screen::WaitRetrace(s);
  screen::DrawText(s, 100, 50, kCaption1);
  screen::DrawText(s, 100, 65, kCaption2);
  screen::WaitFrames(s, 80);
  screen::DrawText(s, 180, 140, kCaption3);
  screen::WaitFrames(s, 200);
  screen::FadeToColour(s, 0, 255, 63, 63, 63);
  screen::ClearPage(s, kBackgroundColour);
  screen::SelectPage(s, kDrawPage);
}

}  // namespace

void ObjectShowPart(Show& show) {
  ShowState st{show};
  if (!FallingPastThePlate(st)) return;
  if (!PlateLosingFaces(st)) return;
  if (!WasherThroughSphere(st)) return;
  if (!DomesComingIn(st)) return;
  if (!DomesTurning(st)) return;
  if (!DomesLeaving(st)) return;
  if (!SpindleUnderRedLight(st)) return;
  CaptionsAndFade(show.screen);
}

}  // namespace parts
