/*
 * Computes both tables entry by entry, rounded to nearest; index 64 is a quarter turn, where the
 * sine entry is 128 and the negated cosine 0.
 */
#include "render3d/trig_tables.h"

#include <cmath>
#include <numbers>

namespace render3d {

TrigTables BuildTrigTables() {
  TrigTables t;
  for (int i = 0; i < 256; ++i) {
    double angle = i * std::numbers::pi / 128.0;
    t.CosineTable[i] = static_cast<int16_t>(std::lround(TableAmplitude * -std::cos(angle)));
  }
  for (int i = 0; i < 256; ++i) {
    double angle = i * std::numbers::pi / 128.0;
    t.SineTable[i] = static_cast<int16_t>(std::lround(TableAmplitude * std::sin(angle)));
  }
  return t;
}

}  // namespace render3d
