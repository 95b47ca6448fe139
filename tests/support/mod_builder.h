// Builds MOD files in memory for the loader's tests and benchmarks.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace modplay::testing {

struct ModSampleHeader {
  uint16_t words = 0;  // length word
  uint8_t finetune = 0;
  uint8_t volume = 64;
  uint16_t loop_start = 0;   // as in the file (words or bytes by layout)
  uint16_t loop_length = 0;  // as in the file
};

struct ModBuilder {
  std::string signature = "M.K.";  // empty: the 15-sample layout
  uint16_t channels = 4;           // pattern width of the data written
  uint8_t song_length = 1;
  uint8_t restart = 0x7F;
  std::array<uint8_t, 128> orders{};
  std::vector<ModSampleHeader> samples;  // up to 31 (15)
  // Pattern bytes; when empty, PatternCount x 256 x channels bytes of a
  // recognisable fill (byte k of the pattern data is PatternFill(k)).
  std::vector<uint8_t> patterns;
  std::vector<uint8_t> sample_data;  // raw bytes after the patterns

  static uint8_t PatternFill(uint32_t k) { return static_cast<uint8_t>(k * 7 + (k >> 8)); }

  uint16_t SampleSlots() const { return signature.empty() ? 15 : 31; }
  uint32_t PatternBytes() const {
    uint32_t highest = 0;
    for (uint8_t o : orders) highest = o > highest ? o : highest;
    return (highest + 1) * 256u * channels;
  }
  uint32_t HeaderBytes() const { return signature.empty() ? 600 : 1084; }

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out(HeaderBytes(), 0);
    for (int i = 0; i < 20; ++i) out[i] = static_cast<uint8_t>("fixture module title"[i]);
    for (size_t i = 0; i < samples.size() && i < SampleSlots(); ++i) {
      uint8_t* h = out.data() + 20 + 30 * i;
      const auto& s = samples[i];
      h[22] = static_cast<uint8_t>(s.words >> 8);
      h[23] = static_cast<uint8_t>(s.words);
      h[24] = s.finetune;
      h[25] = s.volume;
      h[26] = static_cast<uint8_t>(s.loop_start >> 8);
      h[27] = static_cast<uint8_t>(s.loop_start);
      h[28] = static_cast<uint8_t>(s.loop_length >> 8);
      h[29] = static_cast<uint8_t>(s.loop_length);
    }
    uint32_t song = 20 + 30u * SampleSlots();
    out[song] = song_length;
    out[song + 1] = restart;
    for (int k = 0; k < 128; ++k) out[song + 2 + k] = orders[k];
    for (size_t k = 0; k < signature.size() && k < 4; ++k) out[1080 + k] = static_cast<uint8_t>(signature[k]);
    if (patterns.empty()) {
      uint32_t n = PatternBytes();
      for (uint32_t k = 0; k < n; ++k) out.push_back(PatternFill(k));
    } else {
      out.insert(out.end(), patterns.begin(), patterns.end());
    }
    out.insert(out.end(), sample_data.begin(), sample_data.end());
    return out;
  }
};

// n bytes of a recognisable fill that differs between seeds.
inline std::vector<uint8_t> SampleBytes(uint32_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (uint32_t k = 0; k < n; ++k) v[k] = static_cast<uint8_t>(seed * 37 + k * 3 + (k >> 8));
  return v;
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace modplay::testing
