// The headless show in virtual time: what a whole run costs on this machine.
#include <benchmark/benchmark.h>

#include "driver/demo.h"
#include "platform/machine.h"
#include "screen/screen.h"

namespace {

void BM_HeadlessShowWithoutMusic(benchmark::State& state) {
  int64_t retraces = 0;
  for (auto _ : state) {
    platform::Machine pc;
    driver::Demo demo(pc, {.music = false});
    demo.Run();
    retraces = demo.GraphicsRetraces();
  }
  state.counters["retraces"] = static_cast<double>(retraces);
  state.counters["retraces_per_s"] = benchmark::Counter(
      static_cast<double>(retraces) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessShowWithoutMusic)->Unit(benchmark::kMillisecond);

// One retrace wait: the polls of the input status register and the clock's jumps.
void BM_WaitRetrace(benchmark::State& state) {
  platform::Machine pc;
  screen::Screen s(pc);
  screen::InitScreenUnit(s);
  for (auto _ : state) screen::WaitRetrace(s);
}
BENCHMARK(BM_WaitRetrace);

}  // namespace

BENCHMARK_MAIN();
