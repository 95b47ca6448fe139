/*
 * Turns a character and a point into a signed distance by looking up a hand-made list of strokes
 * and measuring to the nearest one. TextDistance walks the string and shifts the point into each
 * cell, LetterDistance takes the minimum over that letter's strokes, and StrokeDistance does the
 * geometry. The only shared state is a constant table, so calls may come in any order.
 */
#include "tools/artgen/letters.h"

#include <algorithm>

#include "tools/artgen/detmath.h"

namespace artgen {

namespace {

enum class Kind { Segment, Ring, RightHalf, LeftHalf };

struct Stroke {
  Kind kind;
  double a, b, c, d;  // segment: x1, y1, x2, y2; arcs: cx, cy, r, unused
};

// Only the first `count` strokes are measured. The unused ones are zero-filled, and a zeroed
// stroke would act as a dot at the origin.
struct Letter {
  char ch;
  double width;
  Stroke strokes[6];
  int count;
};

constexpr double T = kStrokeRadius;
// Lines at T and B put the stroke's outer edge on the cell's edge: 1.4 - 1.4 = 0 and 8.6 + 1.4 =
// 10.
constexpr double B = kLetterHeight - kStrokeRadius;  // the bottom centre line

Stroke S(double x1, double y1, double x2, double y2) { return {Kind::Segment, x1, y1, x2, y2}; }
Stroke Ring(double cx, double cy, double r) { return {Kind::Ring, cx, cy, r, 0}; }
Stroke Right(double cx, double cy, double r) { return {Kind::RightHalf, cx, cy, r, 0}; }
Stroke Left(double cx, double cy, double r) { return {Kind::LeftHalf, cx, cy, r, 0}; }

const Letter* Find(char c) {
  static const Letter letters[] = {
      {'A', 9.0, {S(T, B, 4.5, T), S(4.5, T, 9 - T, B), S(2.9, 6.0, 6.1, 6.0)}, 3},
      {'B',
       8.0,
       {S(T, T, T, B), S(T, T, 4.2, T), Right(4.2, 3.2, 1.8), S(T, 5.0, 4.6, 5.0), Right(4.6, 6.8, 1.8),
        S(T, B, 4.6, B)},
       6},
      {'E', 7.2, {S(T, T, T, B), S(T, T, 7.2 - T, T), S(T, 5.0, 5.0, 5.0), S(T, B, 7.2 - T, B)}, 4},
      {'O', 9.0, {Ring(4.5, 5.0, 5.0 - T)}, 1},
      {'R',
       8.2,
       {S(T, T, T, B), S(T, T, 4.4, T), Right(4.4, 3.3, 1.9), S(T, 5.2, 4.4, 5.2), S(4.2, 5.2, 8.2 - T, B)},
       5},
      {'V', 9.0, {S(T, T, 4.5, B), S(9 - T, T, 4.5, B)}, 2},
      {'X', 8.6, {S(T, T, 8.6 - T, B), S(8.6 - T, T, T, B)}, 2},
      {'C', 8.4, {Left(5.0, 5.0, 5.0 - T), S(5.0, T, 8.4 - T, T), S(5.0, B, 8.4 - T, B)}, 3},
      {'S',
       8.0,
       {Left(3.6, 3.2, 1.8), S(3.6, T, 8 - T, T), S(3.6, 5.0, 4.4, 5.0), Right(4.4, 6.8, 1.8), S(T, B, 4.4, B)},
       5},
      {'N', 8.6, {S(T, T, T, B), S(T, T, 8.6 - T, B), S(8.6 - T, T, 8.6 - T, B)}, 3},
  };
  for (const auto& l : letters)
    if (l.ch == c) return &l;
  return nullptr;
}

// Projects the point onto the line and clamps to the ends, which gives round caps. A zero-length
// segment takes t = 0 and becomes a plain point, as the arc ends below rely on.
double SegmentDistance(double px, double py, double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((px - x1) * dx + (py - y1) * dy) / len2 : 0;
  t = Clamp(t, 0.0, 1.0);
  const double ex = px - (x1 + t * dx);
  const double ey = py - (y1 + t * dy);
  return Sqrt(ex * ex + ey * ey);
}

double StrokeDistance(const Stroke& s, double x, double y) {
  switch (s.kind) {
    case Kind::Segment:
      return SegmentDistance(x, y, s.a, s.b, s.c, s.d);
    case Kind::Ring: {
      const double r = Sqrt((x - s.a) * (x - s.a) + (y - s.b) * (y - s.b));
      // The centre of 'O' is 3.6 from its ring, so 2.2 remains after the radius is taken off and
      // the hole stays open.
      return r > s.c ? r - s.c : s.c - r;
    }
    case Kind::RightHalf:
    case Kind::LeftHalf: {
      const bool inside = s.kind == Kind::RightHalf ? x >= s.a : x <= s.a;
      if (inside) {
        const double r = Sqrt((x - s.a) * (x - s.a) + (y - s.b) * (y - s.b));
        return r > s.c ? r - s.c : s.c - r;
      }
      // Past the half: the nearer of the arc's two ends.
      return std::min(SegmentDistance(x, y, s.a, s.b - s.c, s.a, s.b - s.c),
                      SegmentDistance(x, y, s.a, s.b + s.c, s.a, s.b + s.c));
    }
  }
  return 1e9;
}

}  // namespace

// An unknown character, such as a space, has no shape but still advances 6 units.
double LetterWidth(char c) {
  const Letter* l = Find(c);
  return l ? l->width : 6.0;
}

double LetterDistance(char c, double x, double y) {
  const Letter* l = Find(c);
  if (!l) return 1e9;
  double best = 1e9;
  for (int i = 0; i < l->count; ++i) best = std::min(best, StrokeDistance(l->strokes[i], x, y));
  // All strokes share one radius, so subtracting it after the minimum gives their union.
  return best - T;
}

// With a gap of 1, "ORB" has cells starting at 0, 10 and 19.2. Empty text yields 1e9, far outside.
double TextDistance(std::string_view text, double gap, double x, double y) {
  double best = 1e9;
  double origin = 0;
  for (char c : text) {
    best = std::min(best, LetterDistance(c, x - origin, y));
    origin += LetterWidth(c) + gap;
  }
  return best;
}

double TextWidth(std::string_view text, double gap) {
  double w = 0;
  for (char c : text) w += LetterWidth(c) + gap;
  // The loop adds a gap after the last letter too, so one comes off; empty text would otherwise be
  // -gap wide.
  return text.empty() ? 0 : w - gap;
}

}  // namespace artgen
