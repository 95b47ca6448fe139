// What the viewer sees of the VGA: mode 13h memory through the DAC.
#pragma once
#include <array>
#include <cstdint>

#include "platform/vga.h"

namespace platform {

// A 6-bit DAC component as the 8-bit level it shows.
constexpr uint8_t DacTo8Bit(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// kScreenWidth x kScreenHeight pixels, 3 bytes each (red, green, blue).
void FrameRgb(const Vga& vga, uint8_t* rgb);
// The same with a fourth byte of 255 (opaque) to each pixel.
void FrameRgba(const Vga& vga, uint8_t* rgba);
// FrameRgb from a copy of the picture: kScreenBytes of mode 13h memory and
// the DAC's 768 6-bit components.
void PictureRgb(const uint8_t* memory, const std::array<uint8_t, 768>& dac, uint8_t* rgb);
void PictureRgba(const uint8_t* memory, const std::array<uint8_t, 768>& dac, uint8_t* rgba);

}  // namespace platform
