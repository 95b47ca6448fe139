// A music module as the loader leaves it: order list, pattern data in DOS
// memory and the sample tables that point into card memory.
#pragma once
#include <array>
#include <cstdint>

namespace modplay {

// Samples a module can have (31-sample layout).
constexpr uint16_t kMaxSamples = 31;
// Entries of each sample table. A note cell's sample number s (1..255)
// indexes the tables as s - 1; entries beyond the module's samples hold an
// empty sample (length 0, volume 0), so every cell reads inside a table.
constexpr uint16_t kSampleTableSize = 256;
constexpr uint16_t kOrderTableSize = 128;
constexpr uint16_t kRowsPerPattern = 64;
constexpr uint16_t kCellBytes = 4;

// `LoadError` values.
constexpr uint16_t kLoadOk = 0;
constexpr uint16_t kLoadFileNotOpened = 1;
constexpr uint16_t kLoadNoMemory = 3;

struct Module {
  uint16_t ChannelCount = 4;  // 4, 6 or 8
  uint16_t SampleCount = 0;   // 31 or 15 after a load that opened its file
  uint8_t SongLength = 0;     // song positions played, at most 128
  uint8_t RestartPosition = 0;
  std::array<uint8_t, kOrderTableSize> OrderTable{};
  // Highest `OrderTable` entry + 1 (all 128 entries count): 1..256.
  uint16_t PatternCount = 0;
  // PatternCount x 64 x 4 x ChannelCount bytes from DOS memory; pattern p at
  // p x 256 x ChannelCount, row r at 4 x ChannelCount x r further, channel
  // c's cell at 4 x c. nullptr when no module is loaded.
  uint8_t* PatternData = nullptr;
  uint32_t PatternDataSize = 0;
  // Per sample (index = sample number - 1).
  std::array<uint32_t, kSampleTableSize> SampleStart{};       // 20-bit card address
  std::array<uint16_t, kSampleTableSize> SampleLength{};      // bytes, 0 = empty
  std::array<uint16_t, kSampleTableSize> SampleFinetune{};    // 0..15
  std::array<uint16_t, kSampleTableSize> SampleVolume{};      // the file's byte
  std::array<uint16_t, kSampleTableSize> SampleLoopStart{};   // bytes
  std::array<uint16_t, kSampleTableSize> SampleLoopLength{};  // bytes
  // The 22 bytes of each sample's name as the file holds them (for a
  // viewer; playback never reads them).
  std::array<std::array<char, 22>, kMaxSamples> SampleName{};
  uint32_t DramNext = 0;  // next free card address during the upload
  uint16_t LoadError = kLoadOk;
  // The master volume a load sets (64, 48 for 6 channels, 32 for 8); the
  // control interface takes it over after every load that opened its file.
  uint16_t MasterVolume = 64;
};

// What the four signature bytes at 1080 tell.
struct ModuleLayout {
  uint16_t SampleCount;
  uint16_t ChannelCount;
  uint16_t MasterVolume;
};
// "M.K." and "FLT4": 31 samples, 4 channels, 64; "6CHN": 31, 6, 48;
// "8CHN" and "OCTA": 31, 8, 32; anything else: 15, 4, 64.
ModuleLayout LayoutForSignature(const uint8_t* signature);

}  // namespace modplay
