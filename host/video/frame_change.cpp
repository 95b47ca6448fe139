#include "host/video/frame_change.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

uint64_t Word(const uint8_t* p) {
  uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The first and one past the last pixel at which two rows differ, given
// that they do: eight at a time up to the word that differs, then one by
// one.
void DifferingColumns(const uint8_t* a, const uint8_t* b, int w, int* first, int* end) {
  int x0 = 0;
  while (x0 + 8 <= w && Word(a + x0) == Word(b + x0)) x0 += 8;
  while (x0 < w && a[x0] == b[x0]) ++x0;
  int x1 = w;
  while (x1 - 8 >= x0 && Word(a + x1 - 8) == Word(b + x1 - 8)) x1 -= 8;
  while (x1 > x0 && a[x1 - 1] == b[x1 - 1]) --x1;
  *first = x0;
  *end = x1;
}

// The same where a recoloured pixel differs too; false when none does.
bool ChangedColumns(const uint8_t* a, const uint8_t* b, int w, const Recoloured& recoloured, int* first, int* end) {
  auto changed = [&](int x) { return a[x] != b[x] || recoloured[b[x]]; };
  int x0 = 0;
  while (x0 < w && !changed(x0)) ++x0;
  if (x0 == w) return false;
  int x1 = w;
  while (x1 > x0 && !changed(x1 - 1)) --x1;
  *first = x0;
  *end = x1;
  return true;
}

}  // namespace

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): two frames in the order they came
PixelBox ChangedPixels(const uint8_t* before, const uint8_t* now, int w, int h, const Recoloured* recoloured) {
  PixelBox box{w, h, 0, 0};
  const size_t width = static_cast<size_t>(std::max(w, 0));
  for (int y = 0; y < h; ++y) {
    const uint8_t* a = before + static_cast<size_t>(y) * width;
    const uint8_t* b = now + static_cast<size_t>(y) * width;
    int x0 = 0, x1 = 0;
    if (recoloured) {
      if (!ChangedColumns(a, b, w, *recoloured, &x0, &x1)) continue;
    } else {
      if (std::memcmp(a, b, width) == 0) continue;
      DifferingColumns(a, b, w, &x0, &x1);
    }
    box.x0 = std::min(box.x0, x0);
    box.x1 = std::max(box.x1, x1);
    box.y0 = std::min(box.y0, y);
    box.y1 = y + 1;
  }
  return box.Empty() ? PixelBox{} : box;
}

}  // namespace host
