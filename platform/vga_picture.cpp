#include "platform/vga_picture.h"

#include <array>

namespace platform {

namespace {

// The DAC as bytes_per_pixel-byte pixels, the fourth byte opaque.
template <int kBytes>
void ConvertFrame(const uint8_t* mem, const std::array<uint8_t, 768>& dac, uint8_t* out) {
  std::array<std::array<uint8_t, kBytes>, 256> lut{};
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) lut[i][c] = DacTo8Bit(dac[i * 3 + c]);
    if constexpr (kBytes == 4) lut[i][3] = 0xFF;
  }
  for (int i = 0; i < kScreenBytes; ++i) {
    const auto& p = lut[mem[i]];
    for (int c = 0; c < kBytes; ++c) out[i * kBytes + c] = p[c];
  }
}

}  // namespace

void FrameRgb(const Vga& vga, uint8_t* rgb) { ConvertFrame<3>(vga.Memory().data(), vga.Dac(), rgb); }
void FrameRgba(const Vga& vga, uint8_t* rgba) { ConvertFrame<4>(vga.Memory().data(), vga.Dac(), rgba); }
void PictureRgb(const uint8_t* memory, const std::array<uint8_t, 768>& dac, uint8_t* rgb) {
  ConvertFrame<3>(memory, dac, rgb);
}

}  // namespace platform
