#include "driver/data/assets.h"

// Placeholder art: replaced by the generated images, palettes and texts.
namespace driver {

const uint8_t RevealPicture[320 * 200] = {};
const uint8_t ScrollInBitmap[88 * 200] = {};
const uint8_t GreetingsBitmap[119 * 200] = {};
const uint8_t LensBitmap[179 * 81] = {};
const screen::Palette StartupPalette{};
const screen::Palette PicturePalette{};
const uint8_t TitleRows[5][11] = {};
const uint8_t CreditRows[11][26] = {};
const uint8_t GreetingRows[86][25] = {};

}  // namespace driver
