/*
 * Scales in two passes driven by tables of taps, one table for each axis. Scale first stretches
 * every source row to the target width into rows_, then builds each target row by copying one of
 * those rows or mixing two. Tables and buffer stay in the scaler between calls and are rebuilt
 * when a size changes, so one scaler serves one call at a time.
 */
#include "host/sharp_scale.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// (a * (256 - w) + b * w) / 256 for each 8-bit channel.
inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t w) {
  // Two channels are worked on at once, each with 16 bits of room: 255 * 256 still fits, so
  // nothing spills into its neighbour. The weights add up to 256, so equal colours stay exact; 255
  // and 0 at w = 64 give 191.
  uint32_t v = 256 - w;
  uint32_t rb = (((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
  // These two channels were shifted down by 8 first, so the undivided product already has its
  // result in their own places.
  uint32_t ag = ((((a >> 8) & 0x00FF00FFu) * v + ((b >> 8) & 0x00FF00FFu) * w)) & 0xFF00FF00u;
  return rb | ag;
}

// One row mixed from two: kept apart from the rest so that it vectorizes.
void MixRows(const uint32_t* __restrict a, const uint32_t* __restrict b, uint32_t* __restrict out, size_t n,
             uint32_t w) {
  for (size_t x = 0; x < n; ++x) out[x] = Mix(a[x], b[x], w);
}

}  // namespace

std::vector<ScaleTap> SharpTaps(int source, int target) {
  std::vector<ScaleTap> taps(static_cast<size_t>(std::max(target, 0)));
  if (source <= 0 || target <= 0) return taps;
  int64_t k = std::max<int64_t>(1, (target + source - 1) / source);
  int64_t big = source * k;
  for (int i = 0; i < target; ++i) {
    // The centre of target pixel i in the larger image, less half a pixel:
    // ((2i + 1) * big - target) / (2 * target), in whole pixels and a rest.
    int64_t num = (2 * int64_t{i} + 1) * big - target;
    int64_t den = 2 * int64_t{target};
    int64_t i0 = 0, rest = 0;
    if (num > 0) {
      i0 = num / den;
      rest = num % den;
    }
    // At a whole multiple the last target pixel falls on the last large one, which has no right
    // neighbour.
    int64_t i1 = std::min(i0 + 1, big - 1);
    ScaleTap& t = taps[static_cast<size_t>(i)];
    t.a = static_cast<int>(i0 / k);
    t.b = static_cast<int>(i1 / k);
    t.w = t.a == t.b ? 0 : static_cast<uint32_t>(rest * 256 / den);
    // A rest too small for 1/256 also becomes a plain copy, so w == 0 alone marks one.
    if (t.w == 0) t.b = t.a;
  }
  return taps;
}

void SharpScaler::Scale(const uint32_t* src, int sw, int sh, uint32_t* dst, int dw, int dh, size_t dst_pitch) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  if (sw != sw_ || sh != sh_ || dw != dw_ || dh != dh_) {
    x_ = SharpTaps(sw, dw);
    whole_x_ = std::all_of(x_.begin(), x_.end(), [](const ScaleTap& t) { return t.w == 0; });
    y_ = SharpTaps(sh, dh);
    rows_.assign(static_cast<size_t>(sh) * static_cast<size_t>(dw), 0);
    sw_ = sw, sh_ = sh, dw_ = dw, dh_ = dh;
  }
  const size_t width = static_cast<size_t>(dw);
  // Each source row is stretched once, however many target rows use it.
  for (int r = 0; r < sh; ++r) {
    const uint32_t* in = src + static_cast<size_t>(r) * static_cast<size_t>(sw);
    uint32_t* out = &rows_[static_cast<size_t>(r) * width];
    if (whole_x_) {
      for (size_t x = 0; x < width; ++x) out[x] = in[x_[x].a];
    } else {
      for (size_t x = 0; x < width; ++x) out[x] = Mix(in[x_[x].a], in[x_[x].b], x_[x].w);
    }
  }
  for (int y = 0; y < dh; ++y) {
    const ScaleTap& t = y_[static_cast<size_t>(y)];
    const uint32_t* a = &rows_[static_cast<size_t>(t.a) * width];
    // The pitch counts pixels, not bytes; whatever lies past dw in a row is left untouched.
    uint32_t* out = dst + static_cast<size_t>(y) * dst_pitch;
    if (t.w == 0) {
      std::memcpy(out, a, width * sizeof(uint32_t));
    } else {
      MixRows(a, &rows_[static_cast<size_t>(t.b) * width], out, width, t.w);
    }
  }
}

}  // namespace host
