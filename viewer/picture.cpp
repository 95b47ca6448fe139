#include "viewer/picture.h"

#include <algorithm>

#include "platform/vga_picture.h"

namespace viewer {

Picture::Picture() = default;

bool Picture::Take(const platform::Vga& vga) { return Take(vga.Memory().data(), vga.Dac()); }

bool Picture::Take(const uint8_t* memory, const std::array<uint8_t, kDacBytes>& dac) {
  if (serial_ != 0 && dac == dac_ && std::equal(pixels_.begin(), pixels_.end(), memory)) return false;
  std::copy(memory, memory + kPicturePixels, pixels_.begin());
  dac_ = dac;
  ++serial_;
  return true;
}

const uint8_t* Picture::Rgb() const {
  if (rgb_serial_ != serial_) {
    platform::PictureRgb(pixels_.data(), dac_, rgb_.data());
    rgb_serial_ = serial_;
  }
  return rgb_.data();
}

const uint8_t* Picture::Rgba() const {
  if (rgba_serial_ != serial_) {
    platform::PictureRgba(pixels_.data(), dac_, rgba_.data());
    rgba_serial_ = serial_;
  }
  return rgba_.data();
}

}  // namespace viewer
