// Small modules written in code: note cells and a song of empty patterns
// whose cells a test or a seed fills in. Shared by the player's tests and
// the fuzzer's seed tool.
#pragma once
#include <cstdint>

#include "tests/support/mod_builder.h"

namespace modplay::testing {

// One note cell as a tracker shows it.
struct Cell {
  uint8_t sample = 0;
  uint16_t period = 0;
  uint8_t effect = 0;
  uint8_t param = 0;
};

inline void PutCell(uint8_t* at, const Cell& c) {
  at[0] = static_cast<uint8_t>((c.sample & 0xF0) | ((c.period >> 8) & 0x0F));
  at[1] = static_cast<uint8_t>(c.period);
  at[2] = static_cast<uint8_t>(((c.sample & 0x0F) << 4) | (c.effect & 0x0F));
  at[3] = c.param;
}

// A module of `patterns` empty patterns whose cells the test fills in.
struct SongBuilder {
  ModBuilder mod;
  explicit SongBuilder(uint16_t patterns = 1, uint16_t channels = 4) {
    mod.channels = channels;
    mod.signature = channels == 8 ? "8CHN" : channels == 6 ? "6CHN" : "M.K.";
    mod.song_length = static_cast<uint8_t>(patterns);
    for (uint16_t k = 0; k < patterns; ++k) mod.orders[k] = static_cast<uint8_t>(k);
    mod.patterns.assign(patterns * 256u * channels, 0);
    // Sample 1: 1000 bytes at volume 40, no loop. Sample 2: 2000 bytes at
    // volume 64, looping over bytes 200..999. Sample 3: 600 bytes,
    // finetune -8, volume 20, looping over its whole length.
    AddSample({.words = 500, .finetune = 0, .volume = 40}, 1);
    AddSample({.words = 1000, .finetune = 0, .volume = 64, .loop_start = 100, .loop_length = 400}, 2);
    AddSample({.words = 300, .finetune = 8, .volume = 20, .loop_start = 0, .loop_length = 300}, 3);
  }
  void AddSample(const ModSampleHeader& h, uint8_t seed) {
    mod.samples.push_back(h);
    auto bytes = SampleBytes(2u * h.words, seed);
    mod.sample_data.insert(mod.sample_data.end(), bytes.begin(), bytes.end());
  }
  SongBuilder& Set(uint16_t pattern, uint16_t row, uint16_t channel, const Cell& c) {
    PutCell(mod.patterns.data() + pattern * 256u * mod.channels + row * 4u * mod.channels + 4u * channel, c);
    return *this;
  }
};

}  // namespace modplay::testing
