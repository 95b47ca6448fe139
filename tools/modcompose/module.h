// Writes the score and its synthesised samples as a 31-sample, 4-channel
// "M.K." module: title, 31 sample headers, song length, restart position,
// order table, signature, the patterns, then the sample data.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/modcompose/score.h"
#include "tools/modcompose/synth.h"

namespace modcompose {

constexpr int kSamples = 31;

// Periods of notes C-1 .. B-3 at finetune 0.
extern const std::array<uint16_t, kNotes> kNotePeriods;

// samples[i] is sample number i + 1; an empty one has no data.
std::vector<uint8_t> WriteModule(const Score& score, const std::array<SampleData, kSamples>& samples);

struct ComposeResult {
  bool ok = false;
  std::string error;
  std::vector<uint8_t> bytes;
};

// Parses the score, synthesises its instruments and writes the module.
ComposeResult ComposeModule(std::string_view score_text);

}  // namespace modcompose
