// Contact sheets: the four images under their palette and the font, as PNG.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace artgen {

struct SheetInput {
  const uint8_t* palette;    // 768 bytes, VGA units
  const uint8_t* reveal;     // 320 x 200
  const uint8_t* scroll_in;  // 88 x 200
  const uint8_t* greetings;  // 119 x 200
  const uint8_t* lens;       // 179 x 81
  const uint8_t* font;       // 39 glyphs of 49 bytes
};

// Writes 8-bit RGB rows; false when the file cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);

// The images at twice their width and 2.4 times their height (the shape they
// have on a 4:3 screen), the reveal picture with colours 197 and 198 at their
// final shades, the font in grey and white, and the palette as swatches.
bool WriteContactSheet(const SheetInput& input, const std::string& path);

}  // namespace artgen
