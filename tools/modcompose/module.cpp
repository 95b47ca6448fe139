/*
 * Builds a music module in memory: ComposeModule parses the score, synthesizes a sample for each
 * instrument, then passes both to WriteModule. The bytes go out strictly front to back, headers,
 * order table, patterns, then sample data, because the format stores no offsets. The first failure
 * ends the work with its error text.
 */
#include "tools/modcompose/module.h"

#include <algorithm>

namespace modcompose {

const std::array<uint16_t, kNotes> kNotePeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // C-1 .. B-1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // C-2 .. B-2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // C-3 .. B-3
};

namespace {

// High byte first, as the format requires: 856 goes out as 3, 88.
void PutWord(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v & 0xFF));
}

void PutText(std::vector<uint8_t>& out, const std::string& text, size_t size) {
  for (size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

}  // namespace

std::vector<uint8_t> WriteModule(const Score& score, const std::array<SampleData, kSamples>& samples) {
  std::vector<uint8_t> out;
  PutText(out, score.title, 20);
  for (const SampleData& s : samples) {
    PutText(out, s.name, 22);
    // Counted in 16-bit words, so the data needs an even size, or later samples would be read from
    // the wrong place.
    PutWord(out, static_cast<uint32_t>(s.data.size() / 2));
    out.push_back(s.finetune);
    out.push_back(s.volume);
    if (s.loop_length > 0) {
      PutWord(out, s.loop_start / 2);
      PutWord(out, s.loop_length / 2);
    } else {
      PutWord(out, 0);
      PutWord(out, 1);  // the customary "no loop"
    }
  }
  out.push_back(static_cast<uint8_t>(score.order.size()));
  out.push_back(static_cast<uint8_t>(score.restart));
  int highest = 0;
  for (size_t i = 0; i < 128; ++i) {
    const int p = i < score.order.size() ? score.order[i] : 0;
    highest = std::max(highest, p);
    out.push_back(static_cast<uint8_t>(p));
  }
  PutText(out, "M.K.", 4);
  // Patterns are found by position, so gaps are written too: an order of 0 and 3 needs patterns 0
  // to 3 in the score.
  for (int p = 0; p <= highest; ++p) {
    const Pattern& pat = score.patterns.at(p);
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kChannels; ++c) {
        const Cell& cell = pat.cells[c][r];
        const uint16_t period = cell.note ? kNotePeriods[cell.note - 1] : 0;
        // The sample number is split around the 12-bit period: sample 18, period 856 (0x358),
        // effect 12 and parameter 64 give 13 58 2C 40 in hex.
        out.push_back(static_cast<uint8_t>((cell.sample & 0xF0) | (period >> 8)));
        out.push_back(static_cast<uint8_t>(period & 0xFF));
        out.push_back(static_cast<uint8_t>(((cell.sample & 0x0F) << 4) | (cell.effect & 0x0F)));
        out.push_back(cell.param);
      }
    }
  }
  for (const SampleData& s : samples) {
    for (int8_t b : s.data) out.push_back(static_cast<uint8_t>(b));
  }
  return out;
}

ComposeResult ComposeModule(std::string_view score_text) {
  ComposeResult result;
  ParseResult parsed = ParseScore(score_text);
  if (!parsed.ok) {
    result.error = parsed.error;
    return result;
  }
  std::array<SampleData, kSamples> samples{};
  for (const Instrument& ins : parsed.score.instruments) {
    SynthResult s = SynthesizeSample(ins);
    if (!s.ok) {
      result.error = s.error;
      return result;
    }
    // Instrument numbers count from 1; a slot without an instrument stays empty, yet its header is
    // still written.
    samples[ins.number - 1] = std::move(s.sample);
  }
  result.bytes = WriteModule(parsed.score, samples);
  result.ok = true;
  return result;
}

}  // namespace modcompose
