/*
 * Scales images in two passes, first across and then down, and works out where pictures go in a
 * window. SharpTaps works out for each target pixel which one or two source pixels it shows;
 * Prepare keeps these taps until the sizes change. Widen turns source rows into rows_ at the
 * target width, and Heighten copies or mixes those rows into the destination. Since rows_ survives
 * between calls, ScaleIndexed and ScaleChanged can remake just the part that changed, while Scale
 * redoes everything and makes the next partial call start over.
 */
#include "host/video/sharp_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {

namespace {

// (a * (256 - w) + b * w) / 256 for each 8-bit channel.
inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t w) {
  uint32_t v = 256 - w;
  // Two channels are mixed at once, each in its own 16-bit half. A sum is at most 255 * 256 =
  // 65280, so nothing carries into the neighbouring channel.
  uint32_t rb = (((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
  // Alpha and green were shifted down before the multiplication, so their results already sit in
  // the right bytes and need only the mask.
  uint32_t ag = ((((a >> 8) & 0x00FF00FFu) * v + ((b >> 8) & 0x00FF00FFu) * w)) & 0xFF00FF00u;
  return rb | ag;
}

// One row mixed from two, as Mix mixes each pixel: channel by channel in
// 16 bits (255 * 256 fits), which vectorizes without 32-bit multiplies.
void MixRows(const uint32_t* __restrict a, const uint32_t* __restrict b, uint32_t* __restrict out, size_t n,
             uint32_t w) {
  const auto* ca = reinterpret_cast<const uint8_t*>(a);
  const auto* cb = reinterpret_cast<const uint8_t*>(b);
  auto* co = reinterpret_cast<uint8_t*>(out);
  const auto wb = static_cast<uint16_t>(w), wa = static_cast<uint16_t>(256 - w);
  // Every byte gets the same weights, so the order of the channels in memory doesn't matter. The
  // three rows must not overlap, as __restrict promises.
  for (size_t i = 0; i < n * 4; ++i) co[i] = static_cast<uint8_t>(static_cast<uint16_t>(ca[i] * wa + cb[i] * wb) >> 8);
}

struct Span {
  int first = 0, end = 0;
};

// Source columns `columns` of row r, each copied to K target columns.
template <int K, typename Colour>
void Repeat(Colour colour, int r, Span columns, uint32_t* out) {
  for (int c = columns.first; c < columns.end; ++c) {
    const uint32_t v = colour(r, c);
    // The output position follows from the column's place in the whole row, so a partial span
    // lands where a full pass would put it.
    uint32_t* o = out + static_cast<size_t>(c) * K;
    for (int j = 0; j < K; ++j) o[j] = v;
  }
}

// The same for any k, with the usual ones unrolled.
template <typename Colour>
void RepeatColumns(Colour colour, int r, Span columns, int k, uint32_t* out) {
  switch (k) {
    case 1:
      return Repeat<1>(colour, r, columns, out);
    case 2:
      return Repeat<2>(colour, r, columns, out);
    case 3:
      return Repeat<3>(colour, r, columns, out);
    case 4:
      return Repeat<4>(colour, r, columns, out);
    case 5:
      return Repeat<5>(colour, r, columns, out);
    case 6:
      return Repeat<6>(colour, r, columns, out);
    default:
      for (int c = columns.first; c < columns.end; ++c) {
        const uint32_t v = colour(r, c);
        uint32_t* o = out + static_cast<size_t>(c) * static_cast<size_t>(k);
        for (int j = 0; j < k; ++j) o[j] = v;
      }
  }
}

// The target pixels along one axis that take colour from source pixels
// first .. end - 1, and those between them.
Span Affected(const std::vector<ScaleTap>& taps, int first, int end) {
  // Starts as an empty span, first past the end, so that the first match sets both bounds.
  Span s{static_cast<int>(taps.size()), 0};
  auto within = [first, end](int i) { return i >= first && i < end; };
  for (size_t i = 0; i < taps.size(); ++i) {
    const ScaleTap& t = taps[i];
    // With w at 0 the second source pixel adds nothing, so a change there doesn't touch this
    // target pixel.
    if (!within(t.a) && (t.w == 0 || !within(t.b))) continue;
    s.first = std::min(s.first, static_cast<int>(i));
    s.end = static_cast<int>(i) + 1;
  }
  return s.end > s.first ? s : Span{};
}

}  // namespace

std::vector<ScaleTap> SharpTaps(int source, int target) {
  std::vector<ScaleTap> taps(static_cast<size_t>(std::max(target, 0)));
  if (source <= 0 || target <= 0) return taps;
  // Rounded up, so the enlarged image is never smaller than the target. From 2 to 3 pixels k is 2
  // and big is 4; the middle target pixel has num 9 and den 6, which gives i0 = 1, rest 3, and so
  // a = 0, b = 1, w = 128, an even mix.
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
    // The last target pixel may have no right neighbour and then uses the last enlarged pixel
    // twice.
    int64_t i1 = std::min(i0 + 1, big - 1);
    ScaleTap& t = taps[static_cast<size_t>(i)];
    t.a = static_cast<int>(i0 / k);
    t.b = static_cast<int>(i1 / k);
    // Two enlarged pixels from the same source pixel have one colour, so no mixing is needed; this
    // keeps the inside of each source pixel flat.
    t.w = t.a == t.b ? 0 : static_cast<uint32_t>(rest * 256 / den);
    if (t.w == 0) t.b = t.a;
  }
  return taps;
}

bool SharpScaler::Prepare(int sw, int sh, int dw, int dh) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return false;
  // The taps and rows_ stay valid for equal sizes, which is what lets a later call remake only a
  // part.
  if (sw == sw_ && sh == sh_ && dw == dw_ && dh == dh_) return true;
  x_ = SharpTaps(sw, dw);
  // A whole multiple blows each source column up to that many copies.
  whole_x_ = dw % sw == 0 ? dw / sw : 0;
  y_ = SharpTaps(sh, dh);
  rows_.assign(static_cast<size_t>(sh) * static_cast<size_t>(dw), 0);
  // The rows were just cleared, so the next partial call has to make all of them whatever its box
  // says.
  rows_made_ = false;
  sw_ = sw, sh_ = sh, dw_ = dw, dh_ = dh;
  return true;
}

// Rows source.y0 .. y1 - 1 of rows_, in target columns tx0 .. tx1 - 1 (those
// of source columns source.x0 .. x1 - 1); colour(row, column) is a source
// pixel's.
template <typename Colour>
void SharpScaler::Widen(Colour colour, const PixelBox& source, int tx0, int tx1) {
  const size_t width = static_cast<size_t>(dw_);
  for (int r = source.y0; r < source.y1; ++r) {
    uint32_t* out = &rows_[static_cast<size_t>(r) * width];
    // At a whole multiple the target columns follow from the source columns alone, so tx0 and tx1
    // aren't used.
    if (whole_x_ > 0) {
      RepeatColumns(colour, r, Span{source.x0, source.x1}, whole_x_, out);
      continue;
    }
    for (int x = tx0; x < tx1; ++x) {
      const ScaleTap& t = x_[static_cast<size_t>(x)];
      out[x] = t.w == 0 ? colour(r, t.a) : Mix(colour(r, t.a), colour(r, t.b), t.w);
    }
  }
}

// The target pixels in `target` from rows_, each written once.
void SharpScaler::Heighten(const PixelBox& target, uint32_t* dst, size_t dst_pitch) const {
  const size_t width = static_cast<size_t>(dw_);
  const size_t x0 = static_cast<size_t>(target.x0);
  const size_t n = static_cast<size_t>(target.x1 - target.x0);
  for (int y = target.y0; y < target.y1; ++y) {
    const ScaleTap& t = y_[static_cast<size_t>(y)];
    const uint32_t* a = &rows_[static_cast<size_t>(t.a) * width + x0];
    // dst is the origin of the whole target image, not of the box, so the box's own offset is
    // added here.
    uint32_t* out = dst + static_cast<size_t>(y) * dst_pitch + x0;
    if (t.w == 0) {
      std::memcpy(out, a, n * sizeof(uint32_t));
    } else {
      MixRows(a, &rows_[static_cast<size_t>(t.b) * width + x0], out, n, t.w);
    }
  }
}

void SharpScaler::Scale(const uint32_t* src, int sw, int sh, uint32_t* dst, int dw, int dh, size_t dst_pitch) {
  if (!Prepare(sw, sh, dw, dh)) return;
  const size_t pitch = static_cast<size_t>(sw);
  Widen([src, pitch](int r, int c) { return src[static_cast<size_t>(r) * pitch + static_cast<size_t>(c)]; },
        PixelBox{0, 0, sw, sh}, 0, dw);
  rows_made_ = false;  // not the indexed image ScaleIndexed last made
  Heighten(PixelBox{0, 0, dw, dh}, dst, dst_pitch);
}

PixelBox SharpScaler::ScaleIndexed(const uint8_t* src, const uint32_t* palette, int sw, int sh, PixelBox changed,
                                   uint32_t* dst, int dw, int dh, size_t dst_pitch) {
  const size_t pitch = static_cast<size_t>(sw);
  return ScaleWhereChanged(
      [src, palette, pitch](int r, int c) {
        return palette[src[static_cast<size_t>(r) * pitch + static_cast<size_t>(c)]];
      },
      sw, sh, changed, dst, dw, dh, dst_pitch);
}

PixelBox SharpScaler::ScaleChanged(const uint32_t* src, int sw, int sh, PixelBox changed, uint32_t* dst, int dw, int dh,
                                   size_t dst_pitch) {
  const size_t pitch = static_cast<size_t>(sw);
  return ScaleWhereChanged(
      [src, pitch](int r, int c) { return src[static_cast<size_t>(r) * pitch + static_cast<size_t>(c)]; }, sw, sh,
      changed, dst, dw, dh, dst_pitch);
}

template <typename Colour>
PixelBox SharpScaler::ScaleWhereChanged(Colour colour, int sw, int sh, PixelBox changed, uint32_t* dst, int dw, int dh,
                                        size_t dst_pitch) {
  if (!Prepare(sw, sh, dw, dh)) return {};
  PixelBox s{0, 0, sw, sh};
  // Without rows from an earlier call the whole image is the source; otherwise the caller's box is
  // cut to the image.
  if (rows_made_)
    s = {std::max(changed.x0, 0), std::max(changed.y0, 0), std::min(changed.x1, sw), std::min(changed.y1, sh)};
  if (s.Empty()) return {};
  // At a broken scale the target columns can reach past the changed ones, because an edge pixel
  // also mixes in a neighbour.
  Span columns = whole_x_ > 0 ? Span{s.x0 * whole_x_, s.x1 * whole_x_} : Affected(x_, s.x0, s.x1);
  // At a whole multiple each source row makes that many target rows.
  const int whole_y = dh % sh == 0 ? dh / sh : 0;
  Span rows = whole_y > 0 ? Span{s.y0 * whole_y, s.y1 * whole_y} : Affected(y_, s.y0, s.y1);
  // Only the changed source rows are widened. Heighten may mix them with rows just outside, which
  // still hold colours from earlier calls, so a palette change must be covered by the changed box
  // too.
  Widen(colour, s, columns.first, columns.end);
  rows_made_ = true;
  PixelBox target{columns.first, rows.first, columns.end, rows.end};
  Heighten(target, dst, dst_pitch);
  return target;
}

PixelBox PictureBox(int ow, int oh, bool square_pixels, ScaleMode mode) {
  int dw = 0, dh = 0;
  if (mode == ScaleMode::kInteger) {
    int nx = 1, ny = 1;
    // Tries heights from the largest downwards until the width fits. In 1000 x 1000, y = 5 gives x
    // = 4 and 1280 columns, too wide; y = 4 gives x = 3, so the picture is 960 x 800.
    for (int y = std::max(1, oh / 200); y >= 1; --y) {
      const int x = square_pixels ? y : std::max(1, static_cast<int>(std::lround(y * 5.0 / 6.0)));
      nx = x;
      ny = y;
      if (320 * x <= ow) break;
    }
    dw = 320 * nx;
    dh = 200 * ny;
  } else {
    const double aspect = square_pixels ? 320.0 / 200.0 : 4.0 / 3.0;
    dw = ow;
    dh = static_cast<int>(std::lround(ow / aspect));
    // Full width is tried first. In 1920 x 1080 at 4:3 that needs 1440 rows, so the height becomes
    // 1080 and the width 1440.
    if (dh > oh) {
      dh = oh;
      dw = static_cast<int>(std::lround(oh * aspect));
    }
  }
  const int x0 = (ow - dw) / 2, y0 = (oh - dh) / 2;
  return {x0, y0, x0 + dw, y0 + dh};
}

PixelBox PanelBox(int rw, int rh, int pw, int ph) {
  if (rw <= 0 || rh <= 0 || pw <= 0 || ph <= 0) return {};
  int w = 0, h = 0;
  // A 200 x 100 panel in a 500 x 300 room gets k = min(2, 3) = 2 and so 400 x 200, placed at 50,
  // 50.
  if (const int k = std::min(rw / pw, rh / ph); k >= 1) {
    w = k * pw;
    h = k * ph;
  } else if (int64_t{rw} * ph < int64_t{rh} * pw) {
    w = rw;
    h = static_cast<int>(int64_t{rw} * ph / pw);
  } else {
    h = rh;
    w = static_cast<int>(int64_t{rh} * pw / ph);
  }
  const int x0 = (rw - w) / 2, y0 = (rh - h) / 2;
  return {x0, y0, x0 + w, y0 + h};
}

}  // namespace host
