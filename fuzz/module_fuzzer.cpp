// libFuzzer target: any bytes as a MOD module, loaded and played for a
// few seconds of machine time on the emulated card. A broken promise of
// the player or the card aborts, so libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "tests/support/play_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orbfuzz::PlayReport report = orbfuzz::PlayModule({data, size});
  if (!report.faults.empty()) {
    for (const std::string& f : report.faults) std::fprintf(stderr, "module fault: %s\n", f.c_str());
    std::abort();
  }
  return 0;
}
