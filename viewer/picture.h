// One retrace's picture as a viewer sees it: the mode 13h memory and the
// DAC, taken once per retrace and shared by everything that shows, keeps or
// digests it. Its colours and its RGB and RGBA forms are made once, for
// whoever asks first.
#pragma once
#include <array>
#include <cstdint>

#include "platform/vga.h"

namespace viewer {

constexpr int kPictureWidth = platform::kScreenWidth;
constexpr int kPictureHeight = platform::kScreenHeight;
constexpr int kPicturePixels = platform::kScreenBytes;
constexpr int kDacBytes = 768;

// A 6-bit DAC component as the 8-bit level it shows.
constexpr uint8_t DacTo8Bit(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// The 256 colours of a DAC, 4 bytes each: red, green, blue as 8-bit levels,
// and 255 (opaque).
using Colours = std::array<std::array<uint8_t, 4>, 256>;

class Picture {
 public:
  Picture();
  // The VGA's picture as it is now; false when it equals the one held
  // (then nothing is copied and the forms made stay valid).
  bool Take(const platform::Vga& vga);
  // A picture from its parts: kPicturePixels of mode 13h memory and the
  // DAC's 768 6-bit components.
  bool Take(const uint8_t* memory, const std::array<uint8_t, kDacBytes>& dac);

  const uint8_t* Pixels() const { return pixels_.data(); }
  const std::array<uint8_t, kDacBytes>& Dac() const { return dac_; }
  // Changes with every change of the picture, and is never the same for
  // two pictures taken apart (a copy keeps it): equal serials, the same
  // picture. 0 before the first Take.
  uint64_t Serial() const { return serial_; }

  const Colours& PaletteColours() const;
  // kPictureWidth x kPictureHeight pixels, 3 bytes (red, green, blue) or 4
  // (the fourth opaque) each.
  const uint8_t* Rgb() const;
  const uint8_t* Rgba() const;

  bool operator==(const Picture& other) const { return pixels_ == other.pixels_ && dac_ == other.dac_; }

 private:
  std::array<uint8_t, kPicturePixels> pixels_{};
  std::array<uint8_t, kDacBytes> dac_{};
  uint64_t serial_ = 0;
  static constexpr uint64_t kNone = ~uint64_t{0};
  mutable Colours colours_{};
  mutable std::array<uint8_t, kPicturePixels * 3> rgb_{};
  mutable std::array<uint8_t, kPicturePixels * 4> rgba_{};
  mutable uint64_t colours_serial_ = kNone;
  mutable uint64_t rgb_serial_ = kNone;
  mutable uint64_t rgba_serial_ = kNone;
};

}  // namespace viewer
