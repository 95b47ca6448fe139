// The heaviest frames of the show against the 14.27 ms of one retrace.
//
// BM_ShowFrameScan runs the whole show in this process, as the window runs
// it but in virtual time: the music on, the card's sound converted as for
// the audio device. The host time between the starts of two retraces is
// the work the show did for that frame, its drawing, the card's rendering
// and the conversion; the show is deterministic, so each frame does the
// same work in every run, and the least time a frame took over the runs is
// its cost with the machine's noise left out. The summary gives, for each
// part (and each scene of the 3D object show), its heaviest frame and how
// it compares with the retrace period.
//
// BM_LensFrame and BM_GreetingsScrollerFrame build one frame of the lens and
// of the greetings scroller from the parts' own steps and time it alone
// (bench_render3d does the same for the 3D scenes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "data/assets.h"
#include "driver/demo.h"
#include "host/audio/audio_converter.h"
#include "parts/greetings_lines.h"
#include "parts/lens_unit.h"
#include "screen/font.h"
#include "screen/screen.h"

namespace {

using Clock = std::chrono::steady_clock;

// The scenes of the 3D object show, in order, with their frame counts.
struct Scene {
  const char* name;
  int64_t frames;
};
constexpr Scene kObjectScenes[] = {
    {"scene 1: pyramid, cube, plate", 351},
    {"scene 2: plate losing faces", 25},
    {"scene 3: washer, sphere", 241},
    {"scene 4: domes coming in", 26},
    {"scene 5: domes turning", 121},
    {"scene 6: domes leaving", 51},
    {"scene 7: spindle", 201},
};

struct ScanResult {
  bool music = false;
  int runs = 0;
  std::vector<double> least_ms;  // frame n: the least time over the runs
  std::vector<driver::TimelineEntry> timeline;
};

ScanResult& Scan() {
  static ScanResult scan;
  return scan;
}

// One run of the show; the host time of every frame of the graphics mode,
// frame n lasting from the start of retrace n to the start of retrace n + 1.
std::vector<double> TimeOneShow(bool music, std::vector<driver::TimelineEntry>* timeline) {
  platform::Machine pc({.folder = bench::BuildDir().string()});
  host::AudioConverter converter(
      48000, [](const int16_t* s, size_t) { benchmark::DoNotOptimize(s); }, host::ResamplerMode::kLive);
  pc.gf1()->SetSink(&converter);
  std::vector<double> ms;
  Clock::time_point last{};
  int64_t last_frame = -1;
  platform::MachineHost hooks;
  hooks.retrace_begin = [&](const platform::Vga& vga) {
    const Clock::time_point now = Clock::now();
    if (vga.Mode() != platform::kMode13h) return;
    const int64_t frame = pc.GraphicsFrame();
    if (last_frame >= 0 && frame == last_frame + 1) {
      if (ms.size() <= static_cast<size_t>(last_frame)) ms.resize(static_cast<size_t>(last_frame) + 1, 0);
      ms[static_cast<size_t>(last_frame)] = std::chrono::duration<double, std::milli>(now - last).count();
    }
    last = now;
    last_frame = frame;
  };
  pc.SetHost(hooks);
  driver::Demo demo(pc, {.music = music});
  demo.Run();
  converter.Flush();
  *timeline = demo.Timeline();
  return ms;
}

void BM_ShowFrameScan(benchmark::State& state) {
  ScanResult& scan = Scan();
  scan = ScanResult{};
  scan.music = bench::fs::exists(bench::BuildDir() / driver::kModuleName);
  for (auto _ : state) {
    const std::vector<double> ms = TimeOneShow(scan.music, &scan.timeline);
    if (scan.least_ms.empty()) scan.least_ms.assign(ms.size(), std::numeric_limits<double>::max());
    for (size_t i = 0; i < std::min(ms.size(), scan.least_ms.size()); ++i)
      scan.least_ms[i] = std::min(scan.least_ms[i], ms[i]);
    ++scan.runs;
  }
  state.counters["frames"] = static_cast<double>(scan.least_ms.size());
  state.counters["heaviest_ms"] = *std::max_element(scan.least_ms.begin(), scan.least_ms.end());
}
BENCHMARK(BM_ShowFrameScan)->Unit(benchmark::kMillisecond)->Iterations(bench::Runs(5));

// The lens at a point of its path over the picture, into video memory.
void BM_LensFrame(benchmark::State& state) {
  std::vector<int16_t> table(parts::kLensTableEntries, 0);
  std::vector<uint8_t> picture(parts::kLensPictureBytes, 0), vga(65536, 0);
  parts::LensUnit lens;
  lens.LensTable = table.data();
  lens.LensPicture = picture.data();
  parts::BuildLensTable(lens.LensTable, parts::kLensRadius);
  parts::BuildLensPath(lens);
  parts::PutIntoLensPicture(lens.LensPicture, 75, 60, 179, 81, data::LensBitmap);
  uint16_t p = 1;
  for (auto _ : state) {
    lens.LensX = lens.LensPathX[p];
    lens.LensY = lens.LensPathY[p];
    parts::DrawLens(lens, vga.data());
    benchmark::DoNotOptimize(vga.data());
    p = static_cast<uint16_t>(p % (parts::kLensPathPoints - 1) + 1);
  }
}
BENCHMARK(BM_LensFrame)->Unit(benchmark::kMicrosecond);

// One scroller frame of the greetings, step by step as the part does it:
// the text layer rises a row and takes a glyph row of a full line of text,
// the bands are copied under it, the ten lines move, the text is laid over
// and the page goes to the screen.
void BM_GreetingsScrollerFrame(benchmark::State& state) {
  platform::Machine pc;
  screen::Screen s(pc);
  screen::InitScreenUnit(s);
  screen::EnterGraphicsMode(s);
  screen::AllocatePages(s, 2);
  screen::AddScratchPage(s);
  parts::GreetLines lines = parts::InitialGreetLines(pc.random());
  const uint8_t* row = data::GreetingRows[0];
  int q = 0;
  for (auto _ : state) {
    screen::SelectPage(s, 2);
    uint8_t* page = s.CurrentPage;
    screen::MoveBytes(page + screen::kPageWidth, page, screen::kPageBytes - screen::kPageWidth);
    std::fill_n(page + (screen::kPageHeight - 1) * screen::kPageWidth, screen::kPageWidth, uint8_t{0});
    for (int k = 1; k <= 24; ++k) {
      const char ch = row[std::min<int>(k, row[0])];
      parts::PutGlyphRow(s, static_cast<int16_t>(7 * (k + 10)), screen::kPageHeight - 1, 7,
                         screen::Font7x7.data() + (screen::GlyphIndex(ch) - 1) * 49 + q * 7);
    }
    q = (q + 1) % 7;
    screen::CopyPage(s.PageTable[3], s.PageTable[1]);
    screen::SelectPage(s, 1);
    parts::MoveGreetLines(s, lines);
    screen::CopyPageMasked(s.PageTable[2], s.PageTable[1]);
    screen::CopyPage(s.PageTable[1], screen::ScreenPage(s));
    benchmark::DoNotOptimize(screen::ScreenPage(s));
  }
}
BENCHMARK(BM_GreetingsScrollerFrame)->Unit(benchmark::kMicrosecond);

struct Span {
  std::string name;
  int64_t start, end;  // frames [start, end)
};

// The parts as the timeline gives them, with the object show also in its
// scenes. A part entered while frame n ran starts, in the timeline, at the
// retrace that ended next, n + 1: frame n holds the part's first work.
std::vector<Span> Spans(const std::vector<driver::TimelineEntry>& timeline) {
  std::vector<Span> spans;
  for (const driver::TimelineEntry& e : timeline) {
    spans.push_back({e.name, e.start - 1, e.end - 1});
    if (e.name != "ObjectShowPart") continue;
    int64_t at = e.start - 1;
    for (const Scene& scene : kObjectScenes) {
      if (at + scene.frames > e.end - 1) break;
      spans.push_back({std::string("  ") + scene.name, at, at + scene.frames});
      at += scene.frames;
    }
    if (at < e.end - 1) spans.push_back({"  captions and fade", at, e.end - 1});
  }
  return spans;
}

struct Heaviest {
  double ms = 0;
  int64_t frame = -1;
  double median = 0;
};

Heaviest HeaviestIn(const std::vector<double>& ms, int64_t start, int64_t end) {
  Heaviest h;
  std::vector<double> in;
  for (int64_t f = std::max<int64_t>(start, 0); f < std::min<int64_t>(end, static_cast<int64_t>(ms.size())); ++f) {
    in.push_back(ms[static_cast<size_t>(f)]);
    if (ms[static_cast<size_t>(f)] > h.ms) h = {ms[static_cast<size_t>(f)], f, 0};
  }
  h.median = bench::Median(in);
  return h;
}

void PrintSummary() {
  const ScanResult& scan = Scan();
  if (scan.least_ms.empty()) return;
  std::printf("\nframes of the show, %s; the least time of each over %d runs, against one retrace (%.2f ms):\n",
              scan.music ? "music on, its sound converted as for the audio device" : "no music (no orb!.mod built)",
              scan.runs, bench::kRetraceMs);
  std::printf("  %-32s %8s %10s %12s %9s %8s\n", "part", "frames", "median ms", "heaviest ms", "at frame", "headroom");
  for (const Span& span : Spans(scan.timeline)) {
    const Heaviest h = HeaviestIn(scan.least_ms, span.start, span.end);
    std::printf("  %-32s %8lld %10.3f %12.3f %9lld %7.0fx\n", span.name.c_str(),
                static_cast<long long>(span.end - span.start), h.median, h.ms, static_cast<long long>(h.frame),
                h.ms > 0 ? bench::kRetraceMs / h.ms : 0.0);
  }
  for (const char* part : {"ObjectShowPart", "GreetingsPart", "LensPart"}) {
    for (const Span& span : Spans(scan.timeline)) {
      if (span.name != part) continue;
      const Heaviest h = HeaviestIn(scan.least_ms, span.start, span.end);
      std::printf("heaviest frame of %s: %.3f ms (frame %lld) = %.1f%% of the %.2f ms retrace, %.0fx headroom: %s\n",
                  part, h.ms, static_cast<long long>(h.frame), 100 * h.ms / bench::kRetraceMs, bench::kRetraceMs,
                  bench::kRetraceMs / h.ms, h.ms <= bench::kRetraceMs ? "fits in a retrace" : "DOES NOT FIT");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::KeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintSummary();
  std::printf("\nframes built alone:\n");
  bench::PrintFrameLine("lens frame", reporter.Seconds("BM_LensFrame"));
  bench::PrintFrameLine("greetings scroller frame", reporter.Seconds("BM_GreetingsScrollerFrame"));
  return 0;
}
