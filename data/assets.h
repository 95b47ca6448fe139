// The built-in images, palettes and text tables.
#pragma once
#include <cstdint>
#include <string_view>

#include "screen/palette.h"

namespace data {

// Black in PicturePalette; the parts clear pages to it before putting images.
constexpr uint8_t BackgroundColour = 159;

extern const uint8_t RevealPicture[320 * 200];
extern const uint8_t ScrollInBitmap[88 * 200];
extern const uint8_t GreetingsBitmap[119 * 200];
extern const uint8_t LensBitmap[179 * 81];

extern const screen::Palette StartupPalette;
extern const screen::Palette PicturePalette;

// Text tables: each row is a length byte and room for its characters.
extern const uint8_t TitleRows[5][11];
extern const uint8_t CreditRows[11][26];
extern const uint8_t GreetingRows[86][25];

// The characters of a length-prefixed row.
inline std::string_view RowText(const uint8_t* row) {
  return std::string_view(reinterpret_cast<const char*>(row + 1), row[0]);
}

}  // namespace data
