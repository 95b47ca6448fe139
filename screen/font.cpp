/*
 * DrawText leaves the page untouched, and GlyphIndex answers 39 for every character.
 */
#include "screen/font.h"

namespace screen {

const std::array<uint8_t, 39 * 49> Font7x7{};
uint8_t GlyphIndex(char) { return 39; }
void DrawText(Screen&, int16_t, int16_t, std::string_view) {}

}  // namespace screen
