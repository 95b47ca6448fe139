// Floating point that gives the same bits on every machine: only +, -, *, /,
// sqrt and floor (all exactly rounded by IEEE 754), so the painted images do
// not depend on the C library's transcendental functions.
#pragma once
#include <cmath>
#include <cstdint>

namespace artgen {

constexpr double kPi = 3.14159265358979323846;

inline double Sqrt(double x) { return x <= 0 ? 0 : std::sqrt(x); }
inline double Floor(double x) { return std::floor(x); }
inline double Clamp(double x, double lo, double hi) { return x < lo ? lo : x > hi ? hi : x; }
inline double Mix(double a, double b, double t) { return a + (b - a) * t; }
inline double SmoothStep(double e0, double e1, double x) {
  const double t = Clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// Sine by reduction to [-pi/2, pi/2] and a Taylor series.
inline double Sin(double x) {
  const double two_pi = 2 * kPi;
  x -= Floor(x / two_pi + 0.5) * two_pi;  // -pi .. pi
  if (x > kPi / 2) x = kPi - x;
  if (x < -kPi / 2) x = -kPi - x;
  const double x2 = x * x;
  double term = x;
  double sum = x;
  for (int n = 1; n <= 9; ++n) {
    term *= -x2 / ((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}
inline double Cos(double x) { return Sin(x + kPi / 2); }

// e^x by reduction to |r| <= ln(2)/2 and a Taylor series.
inline double Exp(double x) {
  const double ln2 = 0.69314718055994530942;
  if (x < -700) return 0;
  const double k = Floor(x / ln2 + 0.5);
  const double r = x - k * ln2;
  double term = 1;
  double sum = 1;
  for (int n = 1; n <= 14; ++n) {
    term *= r / n;
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(k));
}

// x^n for a whole n >= 0.
inline double PowInt(double x, int n) {
  double result = 1;
  while (n > 0) {
    if (n & 1) result *= x;
    x *= x;
    n >>= 1;
  }
  return result;
}

// Integer hash to [0, 1).
inline double Hash(int32_t x, int32_t y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return (h & 0xFFFFFF) / 16777216.0;
}

// Smooth value noise in [0, 1).
inline double Noise(double x, double y, uint32_t seed) {
  const double fx = Floor(x);
  const double fy = Floor(y);
  const int32_t ix = static_cast<int32_t>(fx);
  const int32_t iy = static_cast<int32_t>(fy);
  double tx = x - fx;
  double ty = y - fy;
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  const double a = Hash(ix, iy, seed);
  const double b = Hash(ix + 1, iy, seed);
  const double c = Hash(ix, iy + 1, seed);
  const double d = Hash(ix + 1, iy + 1, seed);
  return Mix(Mix(a, b, tx), Mix(c, d, tx), ty);
}

// Fractal sum of noise octaves, roughly in [0, 1).
inline double Fbm(double x, double y, uint32_t seed, int octaves = 5) {
  double sum = 0;
  double amplitude = 0.5;
  double norm = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amplitude * Noise(x, y, seed + static_cast<uint32_t>(i) * 101u);
    norm += amplitude;
    amplitude *= 0.5;
    x = x * 2.03 + 17.1;
    y = y * 1.97 - 9.3;
  }
  return sum / norm;
}

struct Vec3 {
  double x = 0, y = 0, z = 0;
  Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
  Vec3 operator*(const Vec3& o) const { return {x * o.x, y * o.y, z * o.z}; }
};
inline double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(const Vec3& a) { return Sqrt(Dot(a, a)); }
inline Vec3 Normalise(const Vec3& a) { return a * (1.0 / Length(a)); }
inline Vec3 MixColour(const Vec3& a, const Vec3& b, double t) { return a + (b - a) * t; }
inline Vec3 Reflect(const Vec3& d, const Vec3& n) { return d - n * (2 * Dot(d, n)); }

}  // namespace artgen
