// icongen: the program's icon, a square of the show's own art (the foot of
// the greetings' stack of spheres on the night sea), as a PNG of a given
// size.
//
//   icongen FILE SIZE
//
// The square is scaled by averaging the pixels each icon pixel covers, or,
// for icons larger than the square, by repeating each pixel.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/assets.h"
#include "host/video/frame_image.h"

namespace {

constexpr int kBitmapWidth = 119;  // GreetingsBitmap
constexpr int kBitmapHeight = 200;
// The bitmap's lowest full-width square: the big sphere and the two beside it.
constexpr int kLeft = 0;
constexpr int kTop = 81;
constexpr int kSide = 119;

// A 6-bit DAC value as 8 bits.
int Eight(uint8_t six) { return ((six & 63) << 2) | ((six & 63) >> 4); }

// The square as 8-bit RGB, kSide x kSide.
std::vector<int> Square() {
  std::vector<int> rgb(kSide * kSide * 3);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      uint8_t index = data::GreetingsBitmap[(kTop + y) * kBitmapWidth + kLeft + x];
      for (int c = 0; c < 3; ++c) rgb[(y * kSide + x) * 3 + c] = Eight(data::PicturePalette[index * 3 + c]);
    }
  }
  return rgb;
}

std::vector<uint8_t> Scaled(const std::vector<int>& square, int size) {
  std::vector<uint8_t> out(static_cast<size_t>(size) * size * 3);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // The square's pixels [x0, x1) x [y0, y1) under this one; at least one.
      int x0 = x * kSide / size, x1 = std::max(x0 + 1, (x + 1) * kSide / size);
      int y0 = y * kSide / size, y1 = std::max(y0 + 1, (y + 1) * kSide / size);
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int sy = y0; sy < y1; ++sy)
          for (int sx = x0; sx < x1; ++sx) sum += square[(sy * kSide + sx) * 3 + c];
        int count = (x1 - x0) * (y1 - y0);
        out[(static_cast<size_t>(y) * size + x) * 3 + c] = static_cast<uint8_t>((sum + count / 2) / count);
      }
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  static_assert(kLeft + kSide <= kBitmapWidth && kTop + kSide <= kBitmapHeight);
  if (argc != 3) {
    std::fprintf(stderr, "usage: icongen FILE SIZE\n");
    return 2;
  }
  char* end = nullptr;
  long size = std::strtol(argv[2], &end, 10);
  if (*end != '\0' || size < 16 || size > 1024) {
    std::fprintf(stderr, "icongen: %s: not a size from 16 to 1024\n", argv[2]);
    return 2;
  }
  std::vector<uint8_t> icon = Scaled(Square(), static_cast<int>(size));
  std::string error;
  if (!host::WritePng(argv[1], icon.data(), static_cast<int>(size), static_cast<int>(size), &error)) {
    std::fprintf(stderr, "icongen: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
