/*
 * Reduces a painted canvas to a few palette colours in two separate stages. ChooseColours
 * condenses the free pixels into weighted samples, seeds centres by median cut, and moves them
 * towards the samples they win. The caller gives the chosen colours index numbers and passes them
 * as entries to one of the dither functions, which write one index a pixel. Both stages measure
 * with ColourDistance, so colours are chosen by the same metric that later picks them. Ordered
 * containers and stable sorts keep the result repeatable.
 */
#include "tools/artgen/quantise.h"

#include <algorithm>
#include <map>

namespace artgen {

namespace {

struct Sample {
  Vec3 rgb;
  double weight;
};

double Axis(const Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

double Luma(const Vec3& v) { return 0.30 * v.x + 0.59 * v.y + 0.11 * v.z; }

// The canvas's unfixed pixels as a histogram of colours at a quarter of a
// VGA unit.
std::vector<Sample> Histogram(const Canvas& canvas) {
  // The map's key order fixes the order of the samples, and with it how later ties fall.
  std::map<int64_t, double> counts;
  for (size_t i = 0; i < canvas.colour.size(); ++i) {
    if (canvas.fixed[i] >= 0) continue;
    const Vec3& c = canvas.colour[i];
    // Clamping first keeps each component within 0..252, so it fits its 8 bits of the key. For
    // example, 10.3 becomes 41 and comes back as 10.25.
    const int64_t r = static_cast<int64_t>(Floor(Clamp(c.x, 0, 63) * 4 + 0.5));
    const int64_t g = static_cast<int64_t>(Floor(Clamp(c.y, 0, 63) * 4 + 0.5));
    const int64_t b = static_cast<int64_t>(Floor(Clamp(c.z, 0, 63) * 4 + 0.5));
    counts[(r << 16) | (g << 8) | b] += 1;
  }
  std::vector<Sample> samples;
  samples.reserve(counts.size());
  for (const auto& [key, weight] : counts) {
    samples.push_back({{static_cast<double>(key >> 16) / 4, static_cast<double>((key >> 8) & 255) / 4,
                        static_cast<double>(key & 255) / 4},
                       weight});
  }
  return samples;
}

// An empty box gives black instead of dividing by zero.
Vec3 Mean(const std::vector<Sample>& box) {
  Vec3 sum;
  double w = 0;
  for (const auto& s : box) {
    sum = sum + s.rgb * s.weight;
    w += s.weight;
  }
  return w > 0 ? sum * (1 / w) : sum;
}

// Starts with one box and splits until there are `count`. If the samples run out of distinct
// colours first, the last centre is repeated, so callers still get `count` entries; with no
// samples they are black.
std::vector<Vec3> MedianCut(std::vector<Sample> samples, int count) {
  std::vector<std::vector<Sample>> boxes;
  boxes.push_back(std::move(samples));
  while (static_cast<int>(boxes.size()) < count) {
    // Split the box with the largest weighted spread along its widest axis.
    int best = -1;
    int best_axis = 0;
    double best_score = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].size() < 2) continue;
      double weight = 0;
      for (const auto& s : boxes[i]) weight += s.weight;
      for (int axis = 0; axis < 3; ++axis) {
        double lo = 1e9, hi = -1e9;
        for (const auto& s : boxes[i]) {
          lo = std::min(lo, Axis(s.rgb, axis));
          hi = std::max(hi, Axis(s.rgb, axis));
        }
        // The square root lets a rare but wide range of colours compete with a large, nearly flat
        // area. Green gets a bonus because errors in it show most.
        const double score = (hi - lo) * Sqrt(weight) * (axis == 1 ? 1.2 : 1.0);
        if (score > best_score) {
          best_score = score;
          best = static_cast<int>(i);
          best_axis = axis;
        }
      }
    }
    // No box holds two different colours any more.
    if (best < 0) break;
    auto& box = boxes[static_cast<size_t>(best)];
    std::stable_sort(box.begin(), box.end(), [best_axis](const Sample& a, const Sample& b) {
      return Axis(a.rgb, best_axis) < Axis(b.rgb, best_axis);
    });
    double total = 0;
    for (const auto& s : box) total += s.weight;
    double run = 0;
    // The cut stays between 1 and size - 1, so neither half is empty. Weights 5, 1, 1, 1 cut after
    // the first sample; 1, 1, 1, 5 cut after the third.
    size_t cut = 1;
    for (size_t i = 0; i + 1 < box.size(); ++i) {
      run += box[i].weight;
      cut = i + 1;
      if (run >= total / 2) break;
    }
    std::vector<Sample> upper(box.begin() + static_cast<std::ptrdiff_t>(cut), box.end());
    box.resize(cut);
    // Adding a box may move the others in memory, so `box` must be finished with before this.
    boxes.push_back(std::move(upper));
  }
  std::vector<Vec3> centres;
  centres.reserve(static_cast<size_t>(count));
  for (const auto& box : boxes) centres.push_back(Mean(box));
  while (static_cast<int>(centres.size()) < count) centres.push_back(centres.back());
  return centres;
}

// `allowed` must not be empty. On a tie the earlier entry wins, so the order of the list matters.
uint8_t Nearest(const Vec3& c, const std::vector<Entry>& allowed) {
  double best = 1e18;
  int index = allowed.front().index;
  for (const auto& e : allowed) {
    const double d = ColourDistance(c, e.rgb);
    if (d < best) {
      best = d;
      index = e.index;
    }
  }
  return static_cast<uint8_t>(index);
}

const Vec3& RgbOf(const std::vector<Entry>& allowed, int index) {
  for (const auto& e : allowed)
    if (e.index == index) return e.rgb;
  return allowed.front().rgb;
}

}  // namespace

// The value stays squared, which is enough for comparing. A difference of 2 counts 12 in red, 16
// in green and 8 in blue.
double ColourDistance(const Vec3& a, const Vec3& b) {
  const Vec3 d = a - b;
  return 3 * d.x * d.x + 4 * d.y * d.y + 2 * d.z * d.z;
}

std::vector<Vec3> ChooseColours(const Canvas& canvas, const std::vector<Vec3>& fixed, int count) {
  const std::vector<Sample> samples = Histogram(canvas);
  std::vector<Vec3> centres = MedianCut(samples, count);
  // A fixed number of rounds, with no test for convergence.
  for (int iteration = 0; iteration < 24; ++iteration) {
    std::vector<Vec3> sums(centres.size());
    std::vector<double> weights(centres.size(), 0);
    for (const auto& s : samples) {
      double best = 1e18;
      int which = -1;  // -1: a fixed colour is nearest
      // Fixed colours are measured first and a centre must be strictly nearer, so ties go to the
      // fixed colour and centres are not spent on shades already covered.
      for (const auto& f : fixed) best = std::min(best, ColourDistance(s.rgb, f));
      for (size_t k = 0; k < centres.size(); ++k) {
        const double d = ColourDistance(s.rgb, centres[k]);
        if (d < best) {
          best = d;
          which = static_cast<int>(k);
        }
      }
      if (which >= 0) {
        sums[static_cast<size_t>(which)] = sums[static_cast<size_t>(which)] + s.rgb * s.weight;
        weights[static_cast<size_t>(which)] += s.weight;
      }
    }
    // A centre that won no samples stays where it is, which also avoids a division by zero.
    for (size_t k = 0; k < centres.size(); ++k)
      if (weights[k] > 0) centres[k] = sums[k] * (1 / weights[k]);
  }
  // Rounding waits until the rounds are over, so small moves are not lost. Two centres may round
  // to the same colour; both are kept.
  for (auto& c : centres) {
    c = {Floor(Clamp(c.x, 0, 63) + 0.5), Floor(Clamp(c.y, 0, 63) + 0.5), Floor(Clamp(c.z, 0, 63) + 0.5)};
  }
  std::stable_sort(centres.begin(), centres.end(), [](const Vec3& a, const Vec3& b) { return Luma(a) < Luma(b); });
  return centres;
}

std::vector<uint8_t> DitherDiffused(const Canvas& canvas, const std::vector<Entry>& allowed, double strength) {
  const int w = canvas.w;
  const int h = canvas.h;
  // Errors build up in a copy, as the canvas itself is read-only here.
  std::vector<Vec3> work = canvas.colour;
  std::vector<uint8_t> out(work.size(), 0);
  // Shares that would land outside the picture or on a fixed pixel are dropped, not given to other
  // neighbours. There is no check for y < 0 because error never travels upwards.
  auto spread = [&](int x, int y, const Vec3& error, double share) {
    if (x < 0 || x >= w || y >= h) return;
    const size_t i = static_cast<size_t>(y) * w + x;
    if (canvas.fixed[i] >= 0) return;
    work[i] = work[i] + error * (share * strength);
  };
  for (int y = 0; y < h; ++y) {
    // Odd rows run right to left, and `step` mirrors the weights so that error goes ahead only to
    // pixels not yet visited.
    const bool forward = (y % 2) == 0;
    const int step = forward ? 1 : -1;
    for (int n = 0; n < w; ++n) {
      const int x = forward ? n : w - 1 - n;
      const size_t i = static_cast<size_t>(y) * w + x;
      if (canvas.fixed[i] >= 0) {
        out[i] = static_cast<uint8_t>(canvas.fixed[i]);
        continue;
      }
      Vec3 c = work[i];
      // Limits how far accumulated error can push a colour out of range, so it does not smear
      // across areas the palette cannot match.
      c = {Clamp(c.x, -8, 71), Clamp(c.y, -8, 71), Clamp(c.z, -8, 71)};
      const uint8_t index = Nearest(c, allowed);
      out[i] = index;
      const Vec3 error = c - RgbOf(allowed, index);
      spread(x + step, y, error, 7.0 / 16);
      spread(x - step, y + 1, error, 3.0 / 16);
      spread(x, y + 1, error, 5.0 / 16);
      spread(x + step, y + 1, error, 1.0 / 16);
    }
  }
  return out;
}

std::vector<uint8_t> DitherOrdered(const Canvas& canvas, const std::vector<Entry>& allowed, double spread) {
  static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  std::vector<uint8_t> out(canvas.colour.size(), 0);
  for (int y = 0; y < canvas.h; ++y) {
    for (int x = 0; x < canvas.w; ++x) {
      const size_t i = static_cast<size_t>(y) * canvas.w + x;
      if (canvas.fixed[i] >= 0) {
        out[i] = static_cast<uint8_t>(canvas.fixed[i]);
        continue;
      }
      // Offsets run from -0.47 to +0.47 of `spread`. With whole levels and a spread of 1, level
      // 2.3 rises to 3 in the 5 of 16 cells whose matrix value is 11 or more, and falls to 2 in
      // the rest.
      const double offset = ((bayer[y & 3][x & 3] + 0.5) / 16 - 0.5) * spread;
      const Vec3 c = canvas.colour[i] + Vec3{offset, offset, offset};
      out[i] = Nearest(c, allowed);
    }
  }
  return out;
}

}  // namespace artgen
