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

// The pixels of an image in columns x0 .. x1 - 1 of rows y0 .. y1 - 1.
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

// How the window scales the picture: to the largest 4:3 (or 16:10)
// rectangle that fits, sharply; or by whole screen pixels.
enum class ScaleMode : uint8_t { kSharp, kInteger };

// Where the 320 x 200 picture goes in an output of ow x oh pixels, centred.
// Sharp: the largest rectangle of its shape (4:3, or 16:10 with square
// pixels) that fits. Integer: each pixel a block of nx x ny screen pixels,
// ny as large as fits and nx the whole number nearest ny * 5 / 6 (4:3) that
// lets the width fit too (nx = ny with square pixels); at least 1 x 1.
PixelBox PictureBox(int ow, int oh, bool square_pixels, ScaleMode mode);

// Where a panel of pw x ph pixels goes in a room of rw x rh, centred: at
// the largest whole multiple of its size that fits, else as large as fits
// (as the x-ray panel is placed in files beside the show).
PixelBox PanelBox(int rw, int rh, int pw, int ph);

// Scales `src` (sw x sh pixels, 0xAARRGGBB) to dw x dh pixels at `dst`, whose
// rows are `dst_pitch` pixels apart.
class SharpScaler {
 public:
  void Scale(const uint32_t* src, int sw, int sh, uint32_t* dst, int dw, int dh, size_t dst_pitch);
  // The same for an image of palette indices (one byte a pixel) and its
  // 256 colours: each colour is looked up as the target pixels that show it
  // are made, so the target equals Scale's of the image converted first.
  // Only the target pixels that depend on the source pixels in `changed`
  // are made and written; the rest of `dst` must hold what the last call
  // made there. The first call, and one at other sizes than the last, make
  // every pixel whatever `changed` says. Returns the target pixels written.
  PixelBox ScaleIndexed(const uint8_t* src, const uint32_t* palette, int sw, int sh, PixelBox changed, uint32_t* dst,
                        int dw, int dh, size_t dst_pitch);
  // The same for an image of 0xAARRGGBB pixels, rows sw apart.
  PixelBox ScaleChanged(const uint32_t* src, int sw, int sh, PixelBox changed, uint32_t* dst, int dw, int dh,
                        size_t dst_pitch);

 private:
  template <typename Colour>
  PixelBox ScaleWhereChanged(Colour colour, int sw, int sh, PixelBox changed, uint32_t* dst, int dw, int dh,
                             size_t dst_pitch);
  // New taps for new sizes; false (and nothing kept) when a size is empty.
  bool Prepare(int sw, int sh, int dw, int dh);
  template <typename Colour>
  void Widen(Colour colour, const PixelBox& source, int tx0, int tx1);
  void Heighten(const PixelBox& target, uint32_t* dst, size_t dst_pitch) const;
  int sw_ = 0, sh_ = 0, dw_ = 0, dh_ = 0;
  std::vector<ScaleTap> x_, y_;
  int whole_x_ = 0;             // every source column copied to this many target columns; 0: some blend
  bool rows_made_ = false;      // rows_ hold the last call's image
  std::vector<uint32_t> rows_;  // every source row at the target width
};

}  // namespace host
