#include "host/frame_change.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// The first and one past the last byte at which two rows differ, given
// that they do.
void DifferingColumns(const uint8_t* a, const uint8_t* b, int w, int* first, int* end) {
  int x0 = 0;
  while (x0 < w && a[x0] == b[x0]) ++x0;
  int x1 = w;
  while (x1 > x0 && a[x1 - 1] == b[x1 - 1]) --x1;
  *first = x0;
  *end = x1;
}

}  // namespace

PixelBox ChangedPixels(const uint8_t* before, const uint8_t* now, int w, int h) {
  PixelBox box{w, h, 0, 0};
  const size_t width = static_cast<size_t>(std::max(w, 0));
  for (int y = 0; y < h; ++y) {
    const uint8_t* a = before + static_cast<size_t>(y) * width;
    const uint8_t* b = now + static_cast<size_t>(y) * width;
    if (std::memcmp(a, b, width) == 0) continue;
    int x0 = 0, x1 = 0;
    DifferingColumns(a, b, w, &x0, &x1);
    box.x0 = std::min(box.x0, x0);
    box.x1 = std::max(box.x1, x1);
    box.y0 = std::min(box.y0, y);
    box.y1 = y + 1;
  }
  return box.Empty() ? PixelBox{} : box;
}

}  // namespace host
