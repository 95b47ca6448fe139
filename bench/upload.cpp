// Sample upload: bytes a second into card memory through GusPokeByte (five
// port writes a byte), alone and as part of a whole module load.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "modplay/gus.h"
#include "modplay/loader.h"
#include "tests/support/mod_builder.h"

namespace {

// Measures sample upload twice: by poking bytes straight into card memory, then by loading a
// generated module file. The second writes its file before timing starts and counts sample bytes
// alone, though its time covers the rest of the load too.
void BM_GusPokeByte(benchmark::State& state) {
  platform::Machine pc;
  modplay::GusState gus;
  const uint32_t bytes = 65536;
  uint32_t address = 0;
  for (auto _ : state) {
    for (uint32_t k = 0; k < bytes; ++k) {
      modplay::GusPokeByte(pc, gus, address, static_cast<uint8_t>(k));
      // Wraps at 1 MiB and carries on across iterations: 16 rounds of 65536 bytes end at 0xFFFFF,
      // and the 17th starts at 0 again.
      address = (address + 1) & 0xFFFFF;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_GusPokeByte)->Unit(benchmark::kMillisecond);

void BM_LoadModule(benchmark::State& state) {
  namespace fs = std::filesystem;
  fs::path folder = fs::temp_directory_path() / "orb-bench-upload";
  fs::create_directories(folder);
  modplay::testing::ModBuilder b;
  b.song_length = 8;
  for (int p = 0; p < 8; ++p) b.orders[p] = static_cast<uint8_t>(p);
  uint32_t sample_bytes = 0;
  for (int i = 0; i < 31; ++i) {
    b.samples.push_back({.words = 8192});
    // 8192 words are 16384 bytes, so 31 samples make 507904.
    sample_bytes += 16384;
  }
  b.sample_data = modplay::testing::SampleBytes(sample_bytes, 1);
  modplay::testing::WriteFile(folder / "bench.mod", b.Bytes());

  platform::Machine pc(platform::MachineConfig{.folder = folder.string()});
  modplay::GusState gus;
  modplay::Module mod;
  for (auto _ : state) {
    modplay::LoadModuleFile(pc, gus, mod, "bench.mod");
    // Gives back one load's pattern data before mod is filled again; this is timed too.
    modplay::ReleasePatternData(pc, mod);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * sample_bytes);
  fs::remove_all(folder);
}
BENCHMARK(BM_LoadModule)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
