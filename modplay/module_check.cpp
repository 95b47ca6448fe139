#include "modplay/module_check.h"

#include <algorithm>

#include "modplay/loader.h"
#include "modplay/module.h"

namespace modplay {

namespace {

constexpr uint16_t kSamples15 = 15;
constexpr uint32_t kSampleRecordBytes = 30;
constexpr uint32_t kTitleBytes = 20;
// The largest sample the 16-bit length word of the format counts (64 KiB).
constexpr uint32_t kMaxSampleWords = 32768;
constexpr uint8_t kMaxVolume = 64;
constexpr uint8_t kMaxFinetune = 15;
// A loop this short (0 or 1 word) is the format's way to say "no loop".
constexpr uint32_t kNoLoopBytes = 2;
constexpr uint32_t kPatternBytes = uint32_t{modplay::kRowsPerPattern} * modplay::kCellBytes * 4;

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

std::string N(uint64_t n) { return std::to_string(n); }

// Why a 15-sample header is not one; empty when it is plausible.
std::string Not15SampleReason(std::span<const uint8_t> head, uint64_t file_size) {
  if (file_size < modplay::kHeaderBytes15 || head.size() < modplay::kHeaderBytes15)
    return "at " + N(file_size) + (file_size == 1 ? " byte" : " bytes") + " it is shorter than the " +
           N(modplay::kHeaderBytes15) + " of a 15-sample header";
  for (uint16_t i = 0; i < kSamples15; ++i) {
    const uint8_t* h = head.data() + kTitleBytes + kSampleRecordBytes * i;
    std::string sample = "sample " + N(i + 1u) + "'s ";
    uint32_t words = Word(h + 22);
    if (words > kMaxSampleWords) return sample + "length " + N(words) + " words is above " + N(kMaxSampleWords);
    if (h[24] > kMaxFinetune) return sample + "finetune " + N(h[24]) + " is not 0.." + N(kMaxFinetune);
    if (h[25] > kMaxVolume) return sample + "volume " + N(h[25]) + " is above " + N(kMaxVolume);
    // The loader reads a 15-sample module's loop in bytes.
    uint32_t bytes = 2 * words;
    uint32_t start = Word(h + 26);
    uint32_t length = Word(h + 28);
    if (start > bytes || (length > kNoLoopBytes && start + length > bytes))
      return sample + "loop, " + N(start) + " + " + N(length) + " bytes, is not within its " + N(bytes) + " bytes";
  }
  const uint8_t* song = head.data() + kTitleBytes + kSampleRecordBytes * kSamples15;
  if (song[0] < 1 || song[0] > modplay::kOrderTableSize)
    return "its song length " + N(song[0]) + " is not 1.." + N(modplay::kOrderTableSize);
  const uint8_t* orders = song + 2;
  for (uint16_t k = 0; k < modplay::kOrderTableSize; ++k)
    if (orders[k] >= modplay::kOrderTableSize)
      return "its order entry " + N(k) + " is " + N(orders[k]) + ", not below " + N(modplay::kOrderTableSize);
  // The loader reads every pattern the order table names, played or not.
  uint32_t patterns = *std::max_element(orders, orders + modplay::kOrderTableSize) + 1u;
  uint64_t needed = modplay::kHeaderBytes15 + uint64_t{patterns} * kPatternBytes;
  if (file_size < needed)
    return "at " + N(file_size) + " bytes it is shorter than the " + N(needed) + " of its header and " + N(patterns) +
           (patterns == 1 ? " pattern" : " patterns");
  return "";
}

}  // namespace

std::string NotAModuleReason(std::span<const uint8_t> head, uint64_t file_size) {
  if (head.size() >= modplay::kHeaderBytes31 &&
      modplay::LayoutForSignature(head.data() + modplay::kHeaderBytes31 - 4).SampleCount == modplay::kMaxSamples)
    return "";
  std::string why = Not15SampleReason(head, file_size);
  return why.empty() ? "" : "no known signature, and " + why;
}

}  // namespace modplay
