// The window's CPU drawing: the 320 x 200 frame scaled sharply to the window
// sizes of --scale 2, 3, 4 and a 1920 x 1080 screen (1440 x 1080 at 4:3).
#include "host/sharp_scale.h"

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

}  // namespace

BENCHMARK_MAIN();
