// The plasma's two byte tables and one frame of it.
#pragma once
#include <array>
#include <cstdint>

namespace parts {

using PlasmaTable = std::array<uint8_t, 256>;

// PlasmaWave[i] = (round(65 sin(3 pi i / 256)) + 60) mod 256.
PlasmaTable BuildPlasmaWave();
// PlasmaShift[i] = (round(100 cos(2 pi i / 256)) + 30) mod 256.
PlasmaTable BuildPlasmaShift();

struct PlasmaTables {
  PlasmaTable PlasmaWave = BuildPlasmaWave();
  PlasmaTable PlasmaShift = BuildPlasmaShift();
};

// Writes one frame of 320 x 200 pixels at `destination` for the phases p1
// and p2: pixel (x, y) gets PlasmaWave[x / 4 + (x even) + u] + r, with
// u = PlasmaShift[y + p1] and r = PlasmaWave[y + PlasmaShift[y + p2]], all
// sums modulo 256.
void DrawPlasmaFrame(const PlasmaTables& tables, uint8_t p1, uint8_t p2, uint8_t* destination);

}  // namespace parts
