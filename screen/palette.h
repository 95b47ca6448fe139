// The VGA colour table: writes, reads and the two blocking fades.
#pragma once
#include <array>
#include <cstdint>

#include "screen/screen.h"

namespace screen {

// 256 entries of red, green, blue, each 0..63, in DAC order.
using Palette = std::array<uint8_t, 768>;

void SetColour(Screen& s, uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void GetColour(Screen& s, uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue);
// Writes entries first .. first + count - 1 from `table`, which holds count
// triplets starting with the one for entry `first`.
void SetPaletteRange(Screen& s, uint16_t count, uint8_t first, const uint8_t* table);
void BlackOutPalette(Screen& s);
void ReadPalette(Screen& s, uint8_t* buffer);
void FadeToColour(Screen& s, uint8_t first, uint8_t last, uint8_t red, uint8_t green, uint8_t blue);
void FadeToPalette(Screen& s, uint8_t first, uint8_t last, Palette target);

}  // namespace screen
