// The 7 x 7 bitmap font.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "screen/screen.h"

namespace screen {

// Glyphs 1..39, 49 bytes each; glyph k starts at byte (k - 1) * 49.
extern const std::array<uint8_t, 39 * 49> Font7x7;

uint8_t GlyphIndex(char ch);
// Draws the characters at a 7-pixel advance from (x, y), glyph 0 pixels
// transparent.
void DrawText(Screen& s, int16_t x, int16_t y, std::string_view text);

}  // namespace screen
