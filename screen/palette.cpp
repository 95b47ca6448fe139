#include "screen/palette.h"

namespace screen {

void SetColour(Screen&, uint8_t, uint8_t, uint8_t, uint8_t) {}
void GetColour(Screen&, uint8_t, uint8_t& red, uint8_t& green, uint8_t& blue) { red = green = blue = 0; }
void SetPaletteRange(Screen&, uint16_t, uint8_t, const uint8_t*) {}
void BlackOutPalette(Screen&) {}
void ReadPalette(Screen&, uint8_t*) {}
void FadeToColour(Screen&, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
void FadeToPalette(Screen&, uint8_t, uint8_t, Palette) {}

}  // namespace screen
