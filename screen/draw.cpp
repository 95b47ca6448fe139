#include "screen/draw.h"

namespace screen {

void PutPixel(Screen&, int16_t, int16_t, uint8_t) {}
void HLine(Screen&, int16_t, int16_t, int16_t, uint8_t) {}
void VLine(Screen&, int16_t, int16_t, int16_t, uint8_t) {}
void DrawLine(Screen&, int16_t, int16_t, int16_t, int16_t, uint8_t) {}
void PutBitmap(Screen&, int16_t, int16_t, int16_t, int16_t, const uint8_t*) {}
void PutBitmapMasked(Screen&, int16_t, int16_t, int16_t, int16_t, const uint8_t*) {}
void ScaleBitmap(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, PageRef, const uint8_t*) {}
void GrabRect(Screen&, int16_t, int16_t, int16_t, int16_t, uint8_t*) {}

}  // namespace screen
