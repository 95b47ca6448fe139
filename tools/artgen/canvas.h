// A true-colour picture being painted: colours in VGA units (0..63 a
// component), with per-pixel marks for pixels whose index is already fixed.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/artgen/detmath.h"

namespace artgen {

struct Canvas {
  Canvas(int width, int height) : w(width), h(height), colour(static_cast<size_t>(w * h)), fixed(colour.size(), -1) {}
  int w, h;
  std::vector<Vec3> colour;  // 0..63 per component
  std::vector<int> fixed;    // -1: to be quantised; otherwise the colour index
  Vec3& At(int x, int y) { return colour[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]; }
  int& FixedAt(int x, int y) { return fixed[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]; }
};

}  // namespace artgen
