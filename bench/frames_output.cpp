// The whole show written as PNG files, `orb --headless --no-music --frames
// DIR`, against ffmpeg's PNG encoder writing the same frames from raw RGB
// at the same settings as orb's libpng (zlib level 3, no row filter:
// `-compression_level 3 -pred none`), with its default threads:
//
//   ffmpeg -f rawvideo -pix_fmt rgb24 -s 320x200 -r 70.086 -i frames.rgb
//          -compression_level 3 -pred none DIR/%06d.png
//
// The raw frames are orb's own PNGs, decoded once after its first run,
// outside the timing. Both run in turn in every round, so that a machine
// whose speed drifts slows them alike; the summary gives the median wall
// and processor times, the ratio of the wall times (target: orb no slower)
// and of the bytes written (target: within 5 %).
//
// Rounds: $ORB_BENCH_RUNS, else 3.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

using bench::fs::path;

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr double kTargetTimeRatio = 1.0;
constexpr double kTargetSizeTolerance = 0.05;

struct ToolResult {
  std::vector<double> wall, cpu;
  uintmax_t bytes = 0;
  size_t files = 0;
};

struct Results {
  ToolResult orb, ffmpeg;
  std::string error;
};

Results& Measured() {
  static Results results;
  return results;
}

// The size and count of the files in a folder.
void CountFiles(const path& dir, ToolResult* r) {
  r->bytes = 0;
  r->files = 0;
  std::error_code ec;
  for (const auto& e : bench::fs::directory_iterator(dir, ec)) {
    if (!e.is_regular_file(ec)) continue;
    r->bytes += e.file_size(ec);
    ++r->files;
  }
}

// orb's frames, in the order of their names, as one file of raw RGB;
// false when one cannot be read as a 320 x 200 picture.
bool DecodeFrames(const path& dir, const path& raw) {
  std::vector<path> frames;
  std::error_code ec;
  for (const auto& e : bench::fs::directory_iterator(dir, ec)) frames.push_back(e.path());
  std::sort(frames.begin(), frames.end());
  std::ofstream out(raw, std::ios::binary);
  std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
  for (const path& frame : frames) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, frame.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    if (image.width != kWidth || image.height != kHeight ||
        !png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
      png_image_free(&image);
      return false;
    }
    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  }
  return !frames.empty() && static_cast<bool>(out);
}

std::vector<std::string> OrbCommand(const path& dir) {
  return {(bench::BuildDir() / "orb").string(), "--headless", "--no-music", "--frames", dir.string()};
}

std::vector<std::string> FfmpegCommand(const path& raw, const path& dir) {
  return {"ffmpeg",
          "-nostdin",
          "-v",
          "error",
          "-f",
          "rawvideo",
          "-pix_fmt",
          "rgb24",
          "-s",
          "320x200",
          "-r",
          "70.086",
          "-i",
          raw.string(),
          "-compression_level",
          "3",
          "-pred",
          "none",
          (dir / "%06d.png").string()};
}

// One timed run writing into `dir`, made empty first; false when it failed.
bool TimeRun(const std::vector<std::string>& argv, const path& dir, ToolResult* r) {
  std::error_code ec;
  bench::fs::remove_all(dir, ec);
  bench::fs::create_directories(dir, ec);
  const bench::ProcessTime t = bench::RunProcess(argv);
  if (!t.ok) return false;
  r->wall.push_back(t.wall);
  r->cpu.push_back(t.cpu);
  CountFiles(dir, r);
  return true;
}

void BM_FramesOutput(benchmark::State& state) {
  Results& r = Measured() = Results{};
  if (!bench::Runnable("ffmpeg")) {
    r.error = "ffmpeg is not installed (scripts/install-deps.sh installs it)";
    state.SkipWithError(r.error.c_str());
    return;
  }
  bench::ScratchDir scratch("bench-frames-output");
  const path orb_dir = scratch.path() / "orb";
  const path ffmpeg_dir = scratch.path() / "ffmpeg";
  const path raw = scratch.path() / "frames.rgb";
  for (auto _ : state) {
    if (!TimeRun(OrbCommand(orb_dir), orb_dir, &r.orb)) {
      r.error = "orb failed: orb --headless --no-music --frames DIR";
      state.SkipWithError(r.error.c_str());
      return;
    }
    state.SetIterationTime(r.orb.wall.back());
    if (!bench::fs::exists(raw) && !DecodeFrames(orb_dir, raw)) {
      r.error = "cannot decode the frames orb wrote";
      state.SkipWithError(r.error.c_str());
      return;
    }
    std::error_code ec;
    bench::fs::remove_all(orb_dir, ec);
    if (!TimeRun(FfmpegCommand(raw, ffmpeg_dir), ffmpeg_dir, &r.ffmpeg)) {
      r.error = "ffmpeg failed to write the frames as PNGs";
      state.SkipWithError(r.error.c_str());
      return;
    }
    bench::fs::remove_all(ffmpeg_dir, ec);
  }
  state.counters["orb_cpu_s"] = bench::Median(r.orb.cpu);
  state.counters["ffmpeg_ms"] = 1e3 * bench::Median(r.ffmpeg.wall);
  state.counters["ffmpeg_cpu_s"] = bench::Median(r.ffmpeg.cpu);
}

BENCHMARK(BM_FramesOutput)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::Runs(3));

double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return load;
}

void PrintSummary(double load_before) {
  const Results& r = Measured();
  std::printf(
      "\nthe show's frames as PNG files, whole processes, median of the rounds (load average %.1f, then %.1f):\n",
      load_before, LoadAverage());
  if (!r.error.empty() || r.orb.wall.empty() || r.ffmpeg.wall.empty()) {
    std::printf("orb --frames against ffmpeg: not measured (%s)\n", r.error.empty() ? "not run" : r.error.c_str());
    return;
  }
  const double orb = bench::Median(r.orb.wall);
  const double ffmpeg = bench::Median(r.ffmpeg.wall);
  std::printf("orb --headless --no-music --frames DIR: %.2f s (%.2f s of processor time), %zu files, %.2f MB\n", orb,
              bench::Median(r.orb.cpu), r.orb.files, static_cast<double>(r.orb.bytes) / 1e6);
  std::printf(
      "ffmpeg -compression_level 3 -pred none DIR/%%06d.png: %.2f s (%.2f s of processor time), %zu files, "
      "%.2f MB\n",
      ffmpeg, bench::Median(r.ffmpeg.cpu), r.ffmpeg.files, static_cast<double>(r.ffmpeg.bytes) / 1e6);
  const double time_ratio = orb / ffmpeg;
  std::printf("orb --frames / ffmpeg, wall time = %.2f (target <= %.2f): %s\n", time_ratio, kTargetTimeRatio,
              bench::Verdict(time_ratio <= kTargetTimeRatio));
  const double size_ratio = static_cast<double>(r.orb.bytes) / static_cast<double>(r.ffmpeg.bytes);
  std::printf("orb --frames / ffmpeg, bytes written = %.3f (target within %.0f%%): %s\n", size_ratio,
              100 * kTargetSizeTolerance,
              bench::Verdict(std::abs(size_ratio - 1) <= kTargetSizeTolerance && r.orb.files == r.ffmpeg.files));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const double load = LoadAverage();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary(load);
  return 0;
}
