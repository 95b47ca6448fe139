// The 3D object show's drawing, one frame at a time, against the 14.27 ms a
// retrace leaves: the clean copy of the background, the meshes, and the copy
// of the finished page to the screen (the retrace wait itself left out).
// Each benchmark runs through its scene's frames as the show moves them;
// the summary gives the mean frame of each against the retrace
// (bench_frames finds the heaviest frames of the whole show).
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "bench/bench_support.h"
#include "render3d/mesh.h"
#include "render3d/meshes.h"
#include "screen/screen.h"

namespace {

using render3d::Mesh;

// The state one scene's benchmark draws with, built before the timed loop so that its allocations
// stay out of the frame time. A frame goes from `background` to `page`, where the meshes are
// drawn, and from there to `shown`. Because the screen holds a raw pointer into `page`, that
// vector must not be resized, and a copied Frame would still draw into the page of the one it came
// from.
struct Frame {
  Frame() : background(screen::kPageBytes, 159), page(screen::kPageBytes), shown(screen::kPageBytes) {
    // The body runs after the members are built, so `page` already has its storage here although
    // it is declared after `s`.
    s.CurrentPage = page.data();
  }
  // The index of the last of `n` entries, in the byte that LastVertex and LastFace are given: the
  // spindle's 134 vertices give 133, its 144 faces 143. It holds for `n` from 1 to 256; an empty
  // list would wrap to 255.
  uint8_t Last(size_t n) { return static_cast<uint8_t>(n - 1); }

  // The order of these three matters: the screen is built on the machine and the renderer on the
  // screen, and members are built in the order of declaration.
  platform::Machine pc;
  screen::Screen s{pc};
  render3d::Renderer r{s};
  std::vector<uint8_t> background;
  std::vector<uint8_t> page;
  std::vector<uint8_t> shown;
};

// Scene 7: the lathe body, 134 vertices and 144 faces, the show's heaviest
// frame; the angles and the position move as in the show.
void BM_SpindleFrame(benchmark::State& state) {
  Frame f;
  f.r.LightX = 0;
  f.r.LightY = 5;
  f.r.LightZ = 40;
  f.r.ShadeBias = 5120;
  const Mesh& m = render3d::SpindleMesh;
  uint8_t a1 = 0, a2 = 0, a3 = 0;
  uint16_t p = 0;
  for (auto _ : state) {
    // Takes the last frame's meshes off the page; without it they would pile up, and it must come
    // before the drawing or it would wipe that out.
    screen::CopyPage(f.background.data(), f.page.data());
    render3d::DrawMesh(f.r, m,
                       {.CentreX = 160,
                        .CentreY = static_cast<int16_t>(p % 201),
                        .LastVertex = f.Last(m.Vertices.size()),
                        .LastFace = f.Last(m.Faces.size()),
                        .AngleX = a1,
                        .AngleY = a2,
                        .AngleZ = a3,
                        .ScaleShift = 0,
                        .SkipFaces = 40});
    screen::CopyPage(f.page.data(), f.shown.data());
    // Nothing here reads `shown`, so its address is handed to the library to keep the copy from
    // counting as unused work.
    benchmark::DoNotOptimize(f.shown.data());
    // The angles are bytes and wrap at 256: 254 + 2 gives 0, and 0 - 2 gives 254. The three
    // together repeat after 256 frames, while the height repeats after 201, so the pairing of pose
    // and height keeps changing from one sweep to the next.
    a1 = static_cast<uint8_t>(a1 + 2);
    a2 = static_cast<uint8_t>(a2 + 3);
    a3 = static_cast<uint8_t>(a3 - 2);
    ++p;
  }
}
// No iteration count is set, so the library chooses how many frames to run, and the mean covers as
// much of the movement as fits in them.
BENCHMARK(BM_SpindleFrame)->Unit(benchmark::kMicrosecond);

// Scene 1: pyramid, cube and the doubled plate, all tested fills.
void BM_PlateSceneFrame(benchmark::State& state) {
  Frame f;
  // LightY and ShadeBias are left as the renderer starts with them, unlike in the spindle's scene.
  f.r.LightX = 30;
  f.r.LightZ = 40;
  uint8_t a1 = 0, a2 = 0, a3 = 0, b1 = 0, b2 = 0, b3 = 0;
  uint16_t p = 0;
  for (auto _ : state) {
    // Runs from 0 to 350 and starts again, which takes the pyramid's centre from -120 to 230 and
    // the cube's from -100 to 250. Both therefore begin above the top row, and the coordinate has
    // to be signed.
    const auto y = static_cast<int16_t>(p % 351);
    screen::CopyPage(f.background.data(), f.page.data());
    const Mesh& pyramid = render3d::PyramidMesh;
    const Mesh& cube = render3d::CubeMesh;
    const Mesh& plate = render3d::PlateMesh;
    // The last indices are written out in this scene, 4 standing for five vertices and 5 for six
    // faces, so a change to a mesh's lists does not reach them by itself.
    render3d::DrawMeshTested(f.r, pyramid,
                             {.CentreX = 220,
                              .CentreY = static_cast<int16_t>(y - 120),
                              .LastVertex = 4,
                              .LastFace = 5,
                              .AngleX = b1,
                              .AngleY = b2,
                              .AngleZ = b3,
                              .ScaleShift = 0,
                              .SkipFaces = 2});
    // Turns with a mix of both angle sets: `a1` and `a3` are shared with the plate, `b2` with the
    // pyramid.
    render3d::DrawMeshTested(f.r, cube,
                             {.CentreX = 170,
                              .CentreY = static_cast<int16_t>(y - 100),
                              .LastVertex = 7,
                              .LastFace = 5,
                              .AngleX = a1,
                              .AngleY = b2,
                              .AngleZ = a3,
                              .ScaleShift = 0,
                              .SkipFaces = 1});
    // The plate stays at one place and only turns.
    render3d::DrawMeshTested(f.r, plate,
                             {.CentreX = 100,
                              .CentreY = 60,
                              .LastVertex = 35,
                              .LastFace = 24,
                              .AngleX = a1,
                              .AngleY = a2,
                              .AngleZ = a3,
                              .ScaleShift = 1,
                              .SkipFaces = 0});
    screen::CopyPage(f.page.data(), f.shown.data());
    benchmark::DoNotOptimize(f.shown.data());
    a1 = static_cast<uint8_t>(a1 + 2);
    a2 = static_cast<uint8_t>(a2 + 3);
    a3 = static_cast<uint8_t>(a3 - 2);
    // `b3` is not advanced, so the pyramid's AngleZ stays 0 throughout.
    b1 = static_cast<uint8_t>(b1 + 3);
    b2 = static_cast<uint8_t>(b2 + 1);
    ++p;
  }
}
BENCHMARK(BM_PlateSceneFrame)->Unit(benchmark::kMicrosecond);

// Scene 3: the washer rises through the falling sphere, both tested fills.
void BM_WasherSphereFrame(benchmark::State& state) {
  Frame f;
  f.r.LightX = 20;
  f.r.LightZ = 60;
  const Mesh& washer = render3d::WasherMesh;
  const Mesh& sphere = render3d::SphereMesh;
  uint8_t a1 = 0, b1 = 0, b2 = 0, b3 = 0;
  uint16_t p = 0;
  for (auto _ : state) {
    // One counter moves both meshes in opposite directions: the washer's centre goes from 170 up
    // to -70, the sphere's from -50 down to 190. They meet at y = 110, where both centres are at
    // row 60.
    const auto y = static_cast<int16_t>(p % 241);
    screen::CopyPage(f.background.data(), f.page.data());
    render3d::DrawMeshTested(f.r, washer,
                             {.CentreX = 80,
                              .CentreY = static_cast<int16_t>(170 - y),
                              .LastVertex = f.Last(washer.Vertices.size()),
                              .LastFace = f.Last(washer.Faces.size()),
                              .AngleX = b1,
                              .AngleY = b2,
                              .AngleZ = b3,
                              .ScaleShift = 1,
                              .SkipFaces = 0});
    render3d::DrawMeshTested(f.r, sphere,
                             {.CentreX = 90,
                              .CentreY = static_cast<int16_t>(y - 50),
                              .LastVertex = f.Last(sphere.Vertices.size()),
                              .LastFace = f.Last(sphere.Faces.size()),
                              .AngleX = a1,
                              .AngleY = b2,
                              .AngleZ = b3,
                              .ScaleShift = 1,
                              .SkipFaces = 32});
    screen::CopyPage(f.page.data(), f.shown.data());
    benchmark::DoNotOptimize(f.shown.data());
    a1 = static_cast<uint8_t>(a1 + 2);
    b1 = static_cast<uint8_t>(b1 + 3);
    // `b2` turns both the washer and the sphere; `b3` stays 0 for both.
    b2 = static_cast<uint8_t>(b2 + 1);
    ++p;
  }
}
BENCHMARK(BM_WasherSphereFrame)->Unit(benchmark::kMicrosecond);

// Scenes 4 to 6: the two domes turning, one plain and one tested.
void BM_DomesFrame(benchmark::State& state) {
  Frame f;
  f.r.LightX = 20;
  f.r.LightY = 10;
  f.r.LightZ = 40;
  const Mesh& dome = render3d::DomeMesh;
  // Only angles change in this scene, as both centres are fixed, so the frames repeat after 256.
  // `a3` is common to the two domes.
  uint8_t a2 = 0, a3 = 0, b2 = 0;
  for (auto _ : state) {
    screen::CopyPage(f.background.data(), f.page.data());
    render3d::DrawMesh(f.r, dome,
                       {.CentreX = 60,
                        .CentreY = 50,
                        .LastVertex = f.Last(dome.Vertices.size()),
                        .LastFace = f.Last(dome.Faces.size()),
                        .AngleX = 50,
                        .AngleY = b2,
                        .AngleZ = a3,
                        .ScaleShift = 1,
                        .SkipFaces = 0});
    render3d::DrawMeshTested(f.r, dome,
                             {.CentreX = 120,
                              .CentreY = 50,
                              .LastVertex = f.Last(dome.Vertices.size()),
                              .LastFace = f.Last(dome.Faces.size()),
                              .AngleX = 60,
                              .AngleY = a2,
                              .AngleZ = a3,
                              .ScaleShift = 1,
                              .SkipFaces = 0});
    screen::CopyPage(f.page.data(), f.shown.data());
    benchmark::DoNotOptimize(f.shown.data());
    a2 = static_cast<uint8_t>(a2 + 3);
    a3 = static_cast<uint8_t>(a3 - 2);
    b2 = static_cast<uint8_t>(b2 + 1);
  }
}
BENCHMARK(BM_DomesFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Passed to the run in place of the library's own display reporter, so that the times can be
  // looked up by name once the run is over.
  bench::KeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\n3D scene frames, mean over each scene's frames:\n");
  // The names must match the functions given to BENCHMARK, which registers each under its own
  // name; renaming a function means changing its string here too. The lines follow the order of
  // the scenes, not that of the runs, where the spindle comes first.
  bench::PrintFrameLine("scene 1 (pyramid, cube, plate)", reporter.Seconds("BM_PlateSceneFrame"));
  bench::PrintFrameLine("scene 3 (washer, sphere)", reporter.Seconds("BM_WasherSphereFrame"));
  bench::PrintFrameLine("scenes 4-6 (two domes)", reporter.Seconds("BM_DomesFrame"));
  bench::PrintFrameLine("scene 7 (spindle)", reporter.Seconds("BM_SpindleFrame"));
  return 0;
}
