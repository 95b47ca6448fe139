// What changed between two frames of palette indices.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "host/video/sharp_scale.h"

namespace host {

// The colours of a palette that changed, by index.
using Recoloured = std::array<bool, 256>;

// The smallest box that holds every pixel in which `now` differs from
// `before` (both w x h, one byte a pixel, rows w bytes apart), and with
// `recoloured` every pixel whose colour changed too; empty when none did.
PixelBox ChangedPixels(const uint8_t* before, const uint8_t* now, int w, int h, const Recoloured* recoloured = nullptr);

}  // namespace host
