// 16-bit wrap-around for the renderer's arithmetic, which is done in wider
// integers and brought back to what a 16-bit register would hold.
#pragma once
#include <cstdint>

namespace render3d {

// A value reduced to 16 bits and read as signed, as a 16-bit register holds it.
constexpr int16_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

}  // namespace render3d
