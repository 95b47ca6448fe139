#include "data/icon.h"

#include <algorithm>
#include <cmath>

#include "data/assets.h"

namespace data {

namespace {

constexpr int kPictureWidth = 320;
constexpr double kPixelAspect = 1.2;  // height over width at 4:3

// The gold sphere's outline in the picture: its centre (in pixels) and its
// radius (in widths of a pixel).
constexpr double kSphereX = 65.4;
constexpr double kSphereY = 105.0;
constexpr double kSphereRadius = 41.0;

// The title's colours: black in the palette, they end the reveal at these
// 6-bit values (its fill and its outline).
constexpr uint8_t kTitleFill = 197;
constexpr uint8_t kTitleOutline = 198;
constexpr uint8_t kTitleFillColour[3] = {51, 51, 39};
constexpr uint8_t kTitleOutlineColour[3] = {7, 9, 13};

bool OnSphere(double x, double y) { return std::hypot(x - kSphereX, (y - kSphereY) * kPixelAspect) < kSphereRadius; }

uint8_t At(int x, int y) { return RevealPicture[y * kPictureWidth + x]; }

}  // namespace

IconView IconViewFor(int side) {
  if (side >= 64) return {0, 64, 128, 107};
  // At 16 pixels a little more of the background round the sphere, for its
  // outline.
  if (side < 32) return {13, 63, 104, 87};
  return {17, 66, 96, 80};
}

std::array<uint8_t, 3> IconColour(uint8_t index) {
  const uint8_t* six = &PicturePalette[index * 3];
  if (index == kTitleFill) six = kTitleFillColour;
  if (index == kTitleOutline) six = kTitleOutlineColour;
  std::array<uint8_t, 3> rgb{};
  for (int c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>(((six[c] & 63) << 2) | ((six[c] & 63) >> 4));
  return rgb;
}

std::vector<uint8_t> IconPixels(int side) {
  const IconView v = IconViewFor(side);
  std::vector<uint8_t> out(static_cast<size_t>(side) * side * 3);
  // The colours of the view, on the sphere and off it.
  std::vector<uint8_t> colours[2];
  bool seen[2][256] = {};
  for (int y = v.Top; y < v.Top + v.Height; ++y) {
    for (int x = v.Left; x < v.Left + v.Width; ++x) {
      bool on = OnSphere(x + 0.5, y + 0.5);
      if (!seen[on][At(x, y)]) colours[on].push_back(At(x, y));
      seen[on][At(x, y)] = true;
    }
  }
  const double sx = static_cast<double>(v.Width) / side, sy = static_cast<double>(v.Height) / side;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      uint8_t* px = &out[(static_cast<size_t>(y) * side + x) * 3];
      if (side >= v.Width) {
        auto rgb = IconColour(At(v.Left + static_cast<int>((x + 0.5) * sx), v.Top + static_cast<int>((y + 0.5) * sy)));
        std::copy(rgb.begin(), rgb.end(), px);
        continue;
      }
      // The picture's area under this pixel, and whether its centre is on
      // the sphere.
      const double x0 = v.Left + x * sx, x1 = x0 + sx, y0 = v.Top + y * sy, y1 = y0 + sy;
      const bool on = OnSphere((x0 + x1) / 2, (y0 + y1) / 2);
      double sum[2][3] = {}, weight[2] = {};
      for (int py = static_cast<int>(y0); py < y1; ++py) {
        for (int qx = static_cast<int>(x0); qx < x1; ++qx) {
          double w = (std::min<double>(qx + 1, x1) - std::max<double>(qx, x0)) *
                     (std::min<double>(py + 1, y1) - std::max<double>(py, y0));
          if (w <= 0) continue;
          bool part = OnSphere(qx + 0.5, py + 0.5);
          auto rgb = IconColour(At(qx, py));
          for (int c = 0; c < 3; ++c) sum[part][c] += w * rgb[c];
          weight[part] += w;
        }
      }
      // The part the centre is on, or all of it where that part is not
      // under the pixel at all.
      double mean[3];
      for (int c = 0; c < 3; ++c)
        mean[c] = weight[on] > 0 ? sum[on][c] / weight[on] : (sum[0][c] + sum[1][c]) / (weight[0] + weight[1]);
      const std::vector<uint8_t>& choice = colours[on].empty() ? colours[!on] : colours[on];
      double best = 1e18;
      for (uint8_t index : choice) {
        auto rgb = IconColour(index);
        double d = 0;
        for (int c = 0; c < 3; ++c) d += (rgb[c] - mean[c]) * (rgb[c] - mean[c]);
        if (d < best) {
          best = d;
          std::copy(rgb.begin(), rgb.end(), px);
        }
      }
    }
  }
  return out;
}

}  // namespace data
