// Sharp scaling of the 320 x 200 frame on the CPU: whole pixels blown up by
// an integer factor, then linear filtering down to the target size, so that
// every source pixel covers the same area and only its one-pixel edges blend.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// Where one target pixel (along one axis) takes its colour from: source
// pixels a and b, mixed as (a * (256 - w) + b * w) / 256.
struct ScaleTap {
  int a = 0;
  int b = 0;
  uint32_t w = 0;  // 0..255
};

// The taps of each of `target` pixels from `source` pixels: the source is
// blown up by ceil(target / source), and each target pixel samples the
// larger image at its centre with linear filtering.
std::vector<ScaleTap> SharpTaps(int source, int target);

// Scales `src` (sw x sh pixels, 0xAARRGGBB) to dw x dh pixels at `dst`, whose
// rows are `dst_pitch` pixels apart.
class SharpScaler {
 public:
  void Scale(const uint32_t* src, int sw, int sh, uint32_t* dst, int dw, int dh, size_t dst_pitch);

 private:
  int sw_ = 0, sh_ = 0, dw_ = 0, dh_ = 0;
  std::vector<ScaleTap> x_, y_;
  bool whole_x_ = false;        // every column a copy of one source column
  std::vector<uint32_t> rows_;  // every source row at the target width
};

}  // namespace host
