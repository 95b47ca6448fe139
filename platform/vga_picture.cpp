#include "platform/vga_picture.h"

#include <array>
#include <cstring>

namespace platform {

namespace {

// The DAC as kBytes-byte pixels, the fourth byte opaque. Each colour is
// stored as four bytes; with three a pixel, the next pixel's colour
// overwrites the fourth, and the last pixel takes three.
template <int kBytes>
void ConvertFrame(const uint8_t* mem, const std::array<uint8_t, 768>& dac, uint8_t* out) {
  std::array<std::array<uint8_t, 4>, 256> lut{};
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) lut[i][c] = DacTo8Bit(dac[i * 3 + c]);
    lut[i][3] = 0xFF;
  }
  for (int i = 0; i < kScreenBytes - 1; ++i) std::memcpy(out + i * kBytes, lut[mem[i]].data(), 4);
  std::memcpy(out + (kScreenBytes - 1) * kBytes, lut[mem[kScreenBytes - 1]].data(), kBytes);
}

}  // namespace

void FrameRgb(const Vga& vga, uint8_t* rgb) { ConvertFrame<3>(vga.Memory().data(), vga.Dac(), rgb); }
void FrameRgba(const Vga& vga, uint8_t* rgba) { ConvertFrame<4>(vga.Memory().data(), vga.Dac(), rgba); }
void PictureRgb(const uint8_t* memory, const std::array<uint8_t, 768>& dac, uint8_t* rgb) {
  ConvertFrame<3>(memory, dac, rgb);
}
void PictureRgba(const uint8_t* memory, const std::array<uint8_t, 768>& dac, uint8_t* rgba) {
  ConvertFrame<4>(memory, dac, rgba);
}

}  // namespace platform
