// The show's four images and the palette they are shown under.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace artgen {

struct Art {
  std::array<uint8_t, 768> palette{};
  std::vector<uint8_t> reveal;     // 320 x 200
  std::vector<uint8_t> scroll_in;  // 88 x 200
  std::vector<uint8_t> greetings;  // 119 x 200
  std::vector<uint8_t> lens;       // 179 x 81
};

// Paints, quantises and dithers everything; the same bytes on every run.
Art PaintArt();

}  // namespace artgen
