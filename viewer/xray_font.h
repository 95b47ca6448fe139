// The x-ray panel's text face: a 5 x 7 pixel font of the printable ASCII
// characters, drawn in cells of 6 x 9 pixels.
//
// The show's own font (screen/font.h) has 39 glyphs, capitals, digits and a
// little punctuation, 7 pixels wide with no gap of their own: it has no
// small letters, no '#', '/', '|' or '%' for a tracker's cells and a
// register's values, and at its 7-pixel advance a row of the panel would
// hold 34 characters instead of 40. This one is a plain face of our own,
// kept as data: readable at 2x and 3x and sharp at every whole scale.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace viewer {

constexpr int kXrayGlyphWidth = 5;
constexpr int kXrayGlyphHeight = 7;
constexpr int kXrayCellWidth = 6;
constexpr int kXrayCellHeight = 9;
constexpr char kXrayFirstChar = ' ';
constexpr char kXrayLastChar = '~';

// Column bytes, five a glyph from ' ' to '~', bit 0 the top row; a
// character outside that range draws as '?'.
extern const std::array<uint8_t, 95 * kXrayGlyphWidth> kXrayFont;

// Whether pixel (x, y) of the glyph of `ch` is set (x < 5, y < 7).
inline bool XrayGlyphPixel(char ch, int x, int y) {
  if (ch < kXrayFirstChar || ch > kXrayLastChar) ch = '?';
  return (kXrayFont[static_cast<size_t>(ch - kXrayFirstChar) * kXrayGlyphWidth + static_cast<size_t>(x)] >> y) & 1;
}

}  // namespace viewer
