// The two trigonometric tables the 3D renderer rotates with: 256 angle units
// to a turn, values scaled by TableAmplitude.
#pragma once
#include <array>
#include <cstdint>

namespace render3d {

constexpr int16_t TableAmplitude = 128;

struct TrigTables {
  // CosineTable[i] = round(-128 cos(i pi / 128)), a negated cosine;
  // SineTable[i] = round(128 sin(i pi / 128)).
  std::array<int16_t, 256> CosineTable{};
  std::array<int16_t, 256> SineTable{};
};

// Builds CosineTable for i = 0..255, then SineTable, in floating point.
TrigTables BuildTrigTables();

}  // namespace render3d
