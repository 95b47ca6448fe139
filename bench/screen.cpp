// The screen unit's drawing primitives, font and page copies, per call: the
// pieces most frames of the show are made of.
#include "screen/screen.h"

#include <benchmark/benchmark.h>

#include <vector>

#include "data/assets.h"
#include "platform/machine.h"
#include "screen/draw.h"
#include "screen/font.h"

namespace {

// Times single calls into the screen unit. Each benchmark builds its own Fixture before the timed
// loop, so mode setup and page allocation stay out of the figures and each starts from a fresh
// machine. The loop then repeats one drawing or copying step on the same pages, and the copies
// also report bytes per second.
struct Fixture {
  Fixture() {
    screen::InitScreenUnit(s);
    screen::EnterGraphicsMode(s);
    screen::AllocatePages(s, 2);
    screen::SelectPage(s, 1);
  }
  platform::Machine pc;
  // Built from pc, so pc must stay declared above it: members are initialised in declaration
  // order.
  screen::Screen s{pc};
};

void BM_DrawLineDiagonal(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    screen::DrawLine(f.s, 0, 0, 319, 199, 7);
    // The first line is shallow, 319 across and 199 down; this one is steep and runs leftwards, 10
    // across and 180 down.
    screen::DrawLine(f.s, 20, 10, 10, 190, 8);
    // Makes the compiler treat memory as read here, so it cannot drop the pixel writes.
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
    screen::PutBitmap(f.s, 0, 0, 320, 200, data::RevealPicture);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PutBitmapRevealPicture);

void BM_DrawTextCreditRow(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    screen::DrawText(f.s, 120, 15, data::RowText(data::CreditRows[7]));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawTextCreditRow);

// The page copies every 3D, greetings and plasma frame makes.
void BM_CopyPage(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    screen::CopyPage(f.s.PageTable[2], f.s.PageTable[1]);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * screen::kPageBytes);
}
BENCHMARK(BM_CopyPage);

// The greetings' text layer over the picture: non-zero bytes only.
void BM_CopyPageMasked(benchmark::State& state) {
  Fixture f;
  // Zero at multiples of 7; elsewhere the low byte of i, which is zero too at i = 256.
  for (size_t i = 0; i < screen::kPageBytes; ++i) f.s.PageTable[2][i] = static_cast<uint8_t>(i % 7 == 0 ? 0 : i);
  for (auto _ : state) {
    screen::CopyPageMasked(f.s.PageTable[2], f.s.PageTable[1]);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * screen::kPageBytes);
}
BENCHMARK(BM_CopyPageMasked);

// The greetings' scroller rising one row.
void BM_MoveBytesOneRowUp(benchmark::State& state) {
  Fixture f;
  uint8_t* page = f.s.PageTable[2];
  for (auto _ : state) {
    // The ranges overlap within one page. The length is one row short because the source starts
    // one row in.
    screen::MoveBytes(page + screen::kPageWidth, page, screen::kPageBytes - screen::kPageWidth);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (screen::kPageBytes - screen::kPageWidth));
}
BENCHMARK(BM_MoveBytesOneRowUp);

}  // namespace

BENCHMARK_MAIN();
