// The 3D renderer's state: the trigonometric tables it reads, the light
// point, and its working tables.
#pragma once
#include <cstdint>

#include "screen/screen.h"

namespace render3d {

struct Renderer {
  explicit Renderer(screen::Screen& s) : screen(s) {}
  screen::Screen& screen;
  const int16_t* CosineTable = nullptr;  // 256 entries, set by the driver
  const int16_t* SineTable = nullptr;
};

}  // namespace render3d
