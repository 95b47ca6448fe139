// Colour reduction: choosing palette colours for a painted canvas, and
// dithering it to the colour indices it may use.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/artgen/canvas.h"

namespace artgen {

struct Entry {
  int index;
  Vec3 rgb;  // whole VGA units 0..63
};

// Weighted distance between two colours, green counting most.
double ColourDistance(const Vec3& a, const Vec3& b);

// Chooses `count` colours that, together with the `fixed` ones, represent
// the canvas's unfixed pixels well: median cut, then refinement by Lloyd's
// iterations in which the fixed colours attract pixels but do not move.
// The result is rounded to whole VGA units and sorted from dark to light.
std::vector<Vec3> ChooseColours(const Canvas& canvas, const std::vector<Vec3>& fixed, int count);

// Serpentine Floyd-Steinberg error diffusion onto `allowed`; `strength`
// scales the diffused error (1 = full). Fixed pixels keep their index and
// neither take nor pass error.
std::vector<uint8_t> DitherDiffused(const Canvas& canvas, const std::vector<Entry>& allowed, double strength);

// 4 x 4 ordered dithering onto `allowed`: the offset of the Bayer matrix,
// scaled by `spread` VGA units, is added before the nearest colour is found.
std::vector<uint8_t> DitherOrdered(const Canvas& canvas, const std::vector<Entry>& allowed, double spread);

}  // namespace artgen
