// What changed between two frames of palette indices.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/sharp_scale.h"

namespace host {

// The smallest box that holds every pixel in which `now` differs from
// `before` (both w x h, one byte a pixel, rows w bytes apart); empty when
// none does.
PixelBox ChangedPixels(const uint8_t* before, const uint8_t* now, int w, int h);

}  // namespace host
