// The screen unit's drawing primitives and font, per call.
#include "screen/screen.h"

#include <benchmark/benchmark.h>

#include <vector>

#include "driver/data/assets.h"
#include "platform/machine.h"
#include "screen/draw.h"
#include "screen/font.h"

namespace {

struct Fixture {
  Fixture() {
    screen::InitScreenUnit(s);
    screen::EnterGraphicsMode(s);
    screen::AllocatePages(s, 2);
    screen::SelectPage(s, 1);
  }
  platform::Machine pc;
  screen::Screen s{pc};
};

void BM_DrawLineDiagonal(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    screen::DrawLine(f.s, 0, 0, 319, 199, 7);
    screen::DrawLine(f.s, 20, 10, 10, 190, 8);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawLineDiagonal);

void BM_ScaleBitmapLastZoomFrame(benchmark::State& state) {
  Fixture f;
  std::vector<uint8_t> block(70 * 70, 5);
  for (auto _ : state) {
    screen::ScaleBitmap(50, 20, 212, 140, 70, 70, f.s.PageTable[2], block.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ScaleBitmapLastZoomFrame);

void BM_PutBitmapRevealPicture(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    screen::PutBitmap(f.s, 0, 0, 320, 200, driver::RevealPicture);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PutBitmapRevealPicture);

void BM_DrawTextCreditRow(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    screen::DrawText(f.s, 120, 15, driver::RowText(driver::CreditRows[7]));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawTextCreditRow);

}  // namespace

BENCHMARK_MAIN();
