#include "viewer/picture.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace viewer {

namespace {

// The serial of the last picture taken, by any Picture.
std::atomic<uint64_t> g_last_serial{0};

// The pixels as kBytes-byte colours. Each colour is stored as its four
// bytes; with three a pixel, the next pixel's colour overwrites the fourth,
// and the last pixel takes three.
template <int kBytes>
void Convert(const uint8_t* pixels, const Colours& colours, uint8_t* out) {
  for (int i = 0; i < kPicturePixels - 1; ++i) std::memcpy(out + i * kBytes, colours[pixels[i]].data(), 4);
  std::memcpy(out + (kPicturePixels - 1) * kBytes, colours[pixels[kPicturePixels - 1]].data(), kBytes);
}

}  // namespace

Picture::Picture() = default;

bool Picture::Take(const platform::Vga& vga) { return Take(vga.Memory().data(), vga.Dac()); }

bool Picture::Take(const uint8_t* memory, const std::array<uint8_t, kDacBytes>& dac) {
  if (serial_ != 0 && dac == dac_ && std::equal(pixels_.begin(), pixels_.end(), memory)) return false;
  std::copy(memory, memory + kPicturePixels, pixels_.begin());
  dac_ = dac;
  serial_ = ++g_last_serial;
  return true;
}

const Colours& Picture::PaletteColours() const {
  if (colours_serial_ != serial_) {
    for (size_t i = 0; i < colours_.size(); ++i) {
      for (size_t c = 0; c < 3; ++c) colours_[i][c] = DacTo8Bit(dac_[i * 3 + c]);
      colours_[i][3] = 0xFF;
    }
    colours_serial_ = serial_;
  }
  return colours_;
}

const uint8_t* Picture::Rgb() const {
  if (rgb_serial_ != serial_) {
    Convert<3>(pixels_.data(), PaletteColours(), rgb_.data());
    rgb_serial_ = serial_;
  }
  return rgb_.data();
}

const uint8_t* Picture::Rgba() const {
  if (rgba_serial_ != serial_) {
    Convert<4>(pixels_.data(), PaletteColours(), rgba_.data());
    rgba_serial_ = serial_;
  }
  return rgba_.data();
}

}  // namespace viewer
