// The window's CPU drawing: the 320 x 200 frame scaled sharply to the window
// sizes of --scale 2, 3, 4 and a 1920 x 1080 screen (1440 x 1080 at 4:3);
// and as the window draws it, from palette indices, whole or in part, at
// --scale 3 and 5 and a size that blends columns too.
#include "host/video/sharp_scale.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

void BM_SharpScale(benchmark::State& state) {
  int dw = static_cast<int>(state.range(0)), dh = static_cast<int>(state.range(1));
  std::vector<uint32_t> src(320 * 200);
  for (size_t i = 0; i < src.size(); ++i) src[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u);
  std::vector<uint32_t> dst(static_cast<size_t>(dw) * static_cast<size_t>(dh));
  host::SharpScaler scaler;
  for (auto _ : state) {
    scaler.Scale(src.data(), 320, 200, dst.data(), dw, dh, static_cast<size_t>(dw));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * dw * dh);
}
BENCHMARK(BM_SharpScale)->Args({640, 480})->Args({960, 720})->Args({1280, 960})->Args({1440, 1080});

// The window's drawing of a frame of palette indices: the whole frame
// (range 2 = 0), or a band of 40 rows of it changed (range 2 = 1) as the
// window draws a frame of which only that part changed.
void BM_SharpScaleIndexed(benchmark::State& state) {
  int dw = static_cast<int>(state.range(0)), dh = static_cast<int>(state.range(1));
  bool band = state.range(2) != 0;
  std::vector<uint8_t> src(320 * 200);
  std::vector<uint32_t> palette(256);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u);
  std::vector<uint32_t> dst(static_cast<size_t>(dw) * static_cast<size_t>(dh));
  host::SharpScaler scaler;
  const host::PixelBox whole{0, 0, 320, 200};
  scaler.ScaleIndexed(src.data(), palette.data(), 320, 200, whole, dst.data(), dw, dh, static_cast<size_t>(dw));
  for (auto _ : state) {
    scaler.ScaleIndexed(src.data(), palette.data(), 320, 200, band ? host::PixelBox{0, 80, 320, 120} : whole,
                        dst.data(), dw, dh, static_cast<size_t>(dw));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * dw * dh);
}
BENCHMARK(BM_SharpScaleIndexed)
    ->Args({960, 720, 0})
    ->Args({960, 720, 1})
    ->Args({1600, 1200, 0})
    ->Args({1600, 1200, 1})
    ->Args({1003, 751, 0});

}  // namespace

BENCHMARK_MAIN();
