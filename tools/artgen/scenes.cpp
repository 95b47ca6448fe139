#include "tools/artgen/scenes.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "tools/artgen/canvas.h"
#include "tools/artgen/letters.h"
#include "tools/artgen/quantise.h"

namespace artgen {

namespace {

// ---------------------------------------------------------------------------
// Palette layout
// ---------------------------------------------------------------------------

constexpr Vec3 kLightBrown{62, 50, 36};  // entry 1, the top of the first ramp
constexpr Vec3 kDarkBrown{44, 29, 17};   // entry 64, the top of the second ramp

Vec3 Rounded(const Vec3& c) {
  return {Floor(Clamp(c.x, 0, 63) + 0.5), Floor(Clamp(c.y, 0, 63) + 0.5), Floor(Clamp(c.z, 0, 63) + 0.5)};
}

// Entry i of the light ramp 1..63 (63 is black).
Vec3 LightRamp(int i) { return Rounded(kLightBrown * ((63.0 - i) / 62.0)); }
// Entry 64 + m of the dark ramp 64..127 (127 is black).
Vec3 DarkRamp(int m) { return Rounded(kDarkBrown * ((63.0 - m) / 63.0)); }

// 160..182: violet shades from near black to a pale lilac.
Vec3 Violet(int k) {
  const double t = k / 22.0;
  const Vec3 dark{3, 0, 7};
  const Vec3 mid{34, 14, 50};
  const Vec3 light{62, 52, 63};
  return Rounded(t < 0.6 ? MixColour(dark, mid, t / 0.6) : MixColour(mid, light, (t - 0.6) / 0.4));
}

// 219..223: steel greys shared by the greetings picture and the banner.
const Vec3 kSteel[5] = {{14, 15, 19}, {25, 27, 32}, {36, 38, 44}, {48, 50, 55}, {61, 62, 63}};
// 235..240: the greetings background and its bands and lines.
const Vec3 kBlues[6] = {{2, 3, 16}, {6, 10, 28}, {10, 16, 37}, {16, 24, 46}, {24, 34, 55}, {36, 46, 63}};

// ---------------------------------------------------------------------------
// A small ray tracer: spheres over a ground plane under a painted sky.
// ---------------------------------------------------------------------------

struct Ray {
  Vec3 origin, dir;
};

struct Sphere {
  Vec3 centre;
  double radius;
  Vec3 colour;       // diffuse colour, 0..1 a component
  double diffuse;    // share of lit colour
  double reflect;    // share of reflection
  Vec3 tint;         // colour of the reflection
  int shininess;     // highlight exponent
  double highlight;  // highlight strength
};

struct Scene {
  std::vector<Sphere> spheres;
  bool ground = true;
  Vec3 sun;  // towards the light
  Vec3 sun_colour{1, 1, 1};
  std::function<Vec3(const Vec3&)> sky;               // background by direction, 0..1
  std::function<Vec3(double, double)> ground_colour;  // by x, z
  double ground_reflect = 0.2;
  double ambient = 0.35;
  double fog_distance = 40;
  Vec3 fog_colour{0, 0, 0};
};

struct Hit {
  double t = 1e30;
  int sphere = -1;  // -1 ground, -2 nothing
};

Hit Intersect(const Scene& scene, const Ray& ray) {
  Hit hit;
  hit.sphere = -2;
  for (size_t i = 0; i < scene.spheres.size(); ++i) {
    const Sphere& s = scene.spheres[i];
    const Vec3 oc = ray.origin - s.centre;
    const double b = Dot(oc, ray.dir);
    const double c = Dot(oc, oc) - s.radius * s.radius;
    const double disc = b * b - c;
    if (disc <= 0) continue;
    const double root = Sqrt(disc);
    double t = -b - root;
    if (t < 1e-4) t = -b + root;
    if (t > 1e-4 && t < hit.t) {
      hit.t = t;
      hit.sphere = static_cast<int>(i);
    }
  }
  if (scene.ground && ray.dir.y < -1e-6) {
    const double t = -ray.origin.y / ray.dir.y;
    if (t > 1e-4 && t < hit.t) {
      hit.t = t;
      hit.sphere = -1;
    }
  }
  return hit;
}

bool InShadow(const Scene& scene, const Vec3& p) {
  const Ray ray{p, scene.sun};
  for (const auto& s : scene.spheres) {
    const Vec3 oc = ray.origin - s.centre;
    const double b = Dot(oc, ray.dir);
    const double c = Dot(oc, oc) - s.radius * s.radius;
    if (b * b - c > 0 && -b - Sqrt(b * b - c) > 1e-4) return true;
  }
  return false;
}

// Soft shadow on the ground: how close the ray to the light passes a sphere.
double GroundShadow(const Scene& scene, const Vec3& p) {
  double light = 1;
  for (const auto& s : scene.spheres) {
    const Vec3 oc = s.centre - p;
    const double along = Dot(oc, scene.sun);
    if (along <= 0) continue;
    const double miss = Sqrt(std::max(0.0, Dot(oc, oc) - along * along));
    const double soft = 0.06 * along;
    light = std::min(light, SmoothStep(s.radius - soft, s.radius + soft, miss));
  }
  return light;
}

Vec3 Trace(const Scene& scene, const Ray& ray, int depth) {
  const Hit hit = Intersect(scene, ray);
  if (hit.sphere == -2) return scene.sky(ray.dir);
  const Vec3 p = ray.origin + ray.dir * hit.t;
  Vec3 colour;
  if (hit.sphere == -1) {
    const Vec3 base = scene.ground_colour(p.x, p.z);
    const double lit = GroundShadow(scene, p);
    const double sun = Clamp(scene.sun.y, 0, 1) * lit;
    colour = base * (scene.ambient + (1 - scene.ambient) * sun) * scene.sun_colour;
    if (depth > 0 && scene.ground_reflect > 0) {
      const Vec3 r = Reflect(ray.dir, {0, 1, 0});
      colour = MixColour(colour, Trace(scene, {p, r}, depth - 1), scene.ground_reflect * (0.5 + 0.5 * (1 + ray.dir.y)));
    }
    const double fog = 1 - Exp(-hit.t / scene.fog_distance);
    return MixColour(colour, scene.fog_colour, fog);
  }
  const Sphere& s = scene.spheres[static_cast<size_t>(hit.sphere)];
  const Vec3 n = Normalise(p - s.centre);
  const bool shadow = InShadow(scene, p);
  const double lambert = shadow ? 0 : Clamp(Dot(n, scene.sun), 0, 1);
  colour = s.colour * (s.diffuse * (scene.ambient + (1 - scene.ambient) * lambert));
  if (depth > 0 && s.reflect > 0) {
    const Vec3 r = Reflect(ray.dir, n);
    // Stronger reflection at grazing angles.
    const double fresnel = s.reflect + (1 - s.reflect) * 0.5 * PowInt(1 - Clamp(-Dot(ray.dir, n), 0, 1), 4);
    colour = colour + Trace(scene, {p, r}, depth - 1) * s.tint * fresnel;
  }
  if (!shadow && s.highlight > 0) {
    const Vec3 r = Reflect(scene.sun * -1, n);
    const double specular = PowInt(Clamp(-Dot(r, ray.dir), 0, 1), s.shininess) * s.highlight;
    colour = colour + scene.sun_colour * specular;
  }
  return colour;
}

struct Camera {
  Vec3 position, target;
  double half_width;  // tan of half the horizontal field of view
};

// Renders into the canvas with 3 x 3 samples a pixel. Pixels are 1.2 times
// as tall as wide, as on the mode 13h screen.
void Render(const Scene& scene, const Camera& camera, Canvas& canvas) {
  const Vec3 forward = Normalise(camera.target - camera.position);
  const Vec3 right = Normalise(Cross({0, 1, 0}, forward));
  const Vec3 up = Cross(forward, right);
  const double half_height = camera.half_width * (canvas.h * 1.2) / canvas.w;
  for (int y = 0; y < canvas.h; ++y) {
    for (int x = 0; x < canvas.w; ++x) {
      if (canvas.FixedAt(x, y) >= 0) continue;
      Vec3 sum;
      for (int sy = 0; sy < 3; ++sy) {
        for (int sx = 0; sx < 3; ++sx) {
          const double u = ((x + (sx + 0.5) / 3) / canvas.w * 2 - 1) * camera.half_width;
          const double v = (1 - (y + (sy + 0.5) / 3) / canvas.h * 2) * half_height;
          const Vec3 dir = Normalise(forward + right * u + up * v);
          sum = sum + Trace(scene, {camera.position, dir}, 3);
        }
      }
      const Vec3 c = sum * (1.0 / 9);
      canvas.At(x, y) = Vec3{Clamp(c.x, 0, 1), Clamp(c.y, 0, 1), Clamp(c.z, 0, 1)} * 63;
    }
  }
}

// ---------------------------------------------------------------------------
// Lettering on a canvas
// ---------------------------------------------------------------------------

struct Logo {
  std::string_view text;
  double left, top;  // pixel position of the cell's top-left corner
  double unit;       // pixels a letter unit down; across it is 1.2 times that
  double gap;        // letter units between cells
  double slant;      // letter units the top leans to the right
};

// Signed distance to the logo's letters, in pixels across.
double LogoDistance(const Logo& logo, double px, double py) {
  const double ux = logo.unit * 1.2;
  const double gy = (py - logo.top) / logo.unit;
  const double gx = (px - logo.left) / ux - (kLetterHeight - gy) * logo.slant / kLetterHeight;
  return TextDistance(logo.text, logo.gap, gx, gy) * ux;
}

Vec3 Gradient(const Vec3* stops, const double* at, int n, double t) {
  if (t <= at[0]) return stops[0];
  for (int i = 1; i < n; ++i)
    if (t <= at[i]) return MixColour(stops[i - 1], stops[i], (t - at[i - 1]) / (at[i] - at[i - 1]));
  return stops[n - 1];
}

// ---------------------------------------------------------------------------
// RevealPicture: chrome, gold and rose spheres on a chequered plain at sunset,
// under the lettering "ORB" in colour 197 with its shadow in 198.
// ---------------------------------------------------------------------------

Vec3 SunsetSky(const Vec3& d, const Vec3& sun) {
  const double e = d.y;
  static const Vec3 stops[] = {{1.00, 0.62, 0.22}, {0.95, 0.42, 0.36}, {0.62, 0.22, 0.52},
                               {0.30, 0.14, 0.50}, {0.10, 0.08, 0.34}, {0.04, 0.04, 0.20}};
  static const double at[] = {0.0, 0.05, 0.13, 0.24, 0.40, 0.62};
  Vec3 c = Gradient(stops, at, 6, e);
  // Distant mountains along the horizon.
  const double az = d.x / Sqrt(d.x * d.x + d.z * d.z);
  const double ridge = 0.012 + 0.055 * PowInt(Fbm(az * 5 + 3.0, 0.5, 11, 5), 2) * 1.6;
  if (e < ridge) {
    const double haze = Clamp(e / ridge, 0, 1);
    return MixColour(Vec3{0.42, 0.22, 0.36}, Vec3{0.16, 0.08, 0.26}, haze);
  }
  // The sun and its glow.
  const double s = Dot(d, sun);
  c = c + Vec3{1.0, 0.55, 0.2} * (0.55 * PowInt(Clamp(s, 0, 1), 48));
  if (s > 0.9982) return {1.0, 0.95, 0.72};
  // Streaks of cloud, dark against the sky with warm rims near the sun.
  if (e > 0.02 && e < 0.5) {
    const double k = 1.0 / (e + 0.04);
    const double density = Fbm(d.x * k * 0.9, k * 2.6, 7, 5);
    const double cloud = SmoothStep(0.52, 0.68, density) * SmoothStep(0.02, 0.07, e) * (1 - SmoothStep(0.32, 0.5, e));
    const double rim = PowInt(Clamp(s, 0, 1), 6) * SmoothStep(0.5, 0.6, density) * (1 - SmoothStep(0.6, 0.75, density));
    c = MixColour(c, Vec3{0.22, 0.10, 0.30}, cloud * 0.85);
    c = c + Vec3{0.8, 0.45, 0.15} * (rim * 0.8);
  }
  return c;
}

std::vector<uint8_t> PaintReveal(std::array<Vec3, 256>& palette) {
  Canvas canvas(320, 200);
  const Logo logo{"ORB", 16, 9, 5.0, 1.3, 2.2};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const double d = LogoDistance(logo, x + 0.5, y + 0.5);
      const double shadow = LogoDistance(logo, x + 0.5 - 5, y + 0.5 - 4);
      if (d < 0) {
        canvas.FixedAt(x, y) = 197;
      } else if (d < 1.25) {
        canvas.FixedAt(x, y) = 0;
      } else if (shadow < 0) {
        canvas.FixedAt(x, y) = 198;
      }
    }
  }
  Scene scene;
  scene.sun = Normalise({0.42, 0.13, 1.0});
  scene.sun_colour = {1.0, 0.86, 0.7};
  scene.sky = [&scene](const Vec3& d) { return SunsetSky(d, scene.sun); };
  scene.ground_colour = [](double x, double z) {
    const bool light = (static_cast<int>(Floor(x * 0.8)) + static_cast<int>(Floor(z * 0.8))) & 1;
    return light ? Vec3{0.98, 0.86, 0.64} : Vec3{0.04, 0.06, 0.26};
  };
  scene.ground_reflect = 0.2;
  scene.ambient = 0.6;
  scene.fog_distance = 34;
  scene.fog_colour = {0.80, 0.45, 0.38};
  scene.spheres = {
      {{1.7, 1.3, 1.6}, 1.3, {0.5, 0.5, 0.55}, 0.15, 0.85, {0.92, 0.94, 1.0}, 60, 0.9},    // chrome
      {{-1.75, 0.9, 0.5}, 0.9, {1.0, 0.62, 0.20}, 0.55, 0.5, {1.0, 0.72, 0.36}, 30, 0.8},  // gold
      {{-0.15, 0.5, -1.7}, 0.5, {0.85, 0.30, 0.50}, 0.7, 0.35, {0.9, 0.7, 0.9}, 40, 1.0},  // rose
      {{4.6, 0.6, 6.5}, 0.6, {0.5, 0.5, 0.5}, 0.1, 0.9, {1.0, 0.9, 0.9}, 60, 0.8},         // far chrome
  };
  Render(scene, {{0, 1.45, -6.2}, {0.35, 1.05, 0}, 0.55}, canvas);

  // 0 and 1 are there already; 22 colours of the picture's own.
  const std::vector<Vec3> fixed = {{0, 0, 0}, LightRamp(1)};
  const std::vector<Vec3> chosen = ChooseColours(canvas, fixed, 22);
  std::vector<Entry> allowed = {{0, fixed[0]}, {1, fixed[1]}};
  int index = 128;
  for (const auto& c : chosen) {
    if (index == 131) ++index;  // 131 is left out of the picture
    palette[static_cast<size_t>(index)] = c;
    allowed.push_back({index++, c});
  }
  palette[131] = {51, 51, 39};
  return DitherDiffused(canvas, allowed, 0.72);
}

// ---------------------------------------------------------------------------
// GreetingsBitmap: a tower of bronze orbs on a steel pedestal under a night
// sky with a ringed planet.
// ---------------------------------------------------------------------------

std::vector<uint8_t> PaintGreetings(std::array<Vec3, 256>& palette) {
  Canvas canvas(119, 200);
  Scene scene;
  scene.sun = Normalise({-0.7, 0.55, -0.45});
  scene.sun_colour = {1.0, 0.92, 0.8};
  const Vec3 planet_dir = Normalise({0.18, 0.62, 1.0});
  scene.sky = [planet_dir](const Vec3& d) {
    // Deep blue night with stars and a big dim planet.
    Vec3 c = MixColour(Vec3{0.10, 0.08, 0.26}, Vec3{0.01, 0.01, 0.05}, Clamp(d.y * 1.4 + 0.3, 0, 1));
    const double s = Dot(d, planet_dir);
    if (s > 0.975) {
      // A sphere seen from far: shade by the angle off its centre.
      const double r = Sqrt((1 - s) / (1 - 0.975));
      const Vec3 off = d - planet_dir * s;
      const double lit = Clamp(0.55 - off.x * 9 + off.y * 6, 0, 1) * (1 - 0.6 * r * r);
      const double bands = 0.85 + 0.15 * Sin(off.y * 160 + Fbm(off.x * 40, off.y * 40, 5, 3) * 3);
      return MixColour(Vec3{0.10, 0.07, 0.10}, Vec3{0.82, 0.62, 0.40}, lit * bands);
    }
    const double star = Hash(static_cast<int32_t>(Floor(d.x * 260)), static_cast<int32_t>(Floor(d.y * 220)), 77);
    if (star > 0.992) c = c + Vec3{0.8, 0.82, 0.9} * ((star - 0.992) / 0.008);
    return c;
  };
  scene.ground_colour = [](double x, double z) {
    const double m = Fbm(x * 1.5, z * 1.5, 31, 4);
    return MixColour(Vec3{0.10, 0.12, 0.20}, Vec3{0.30, 0.34, 0.42}, SmoothStep(0.35, 0.7, m));
  };
  scene.ground_reflect = 0.25;
  scene.ambient = 0.3;
  scene.fog_distance = 30;
  scene.fog_colour = {0.06, 0.05, 0.16};
  const Vec3 bronze{0.95, 0.62, 0.30};
  const Vec3 bronze_tint{0.95, 0.72, 0.48};
  scene.spheres = {
      {{0, 1.0, 0}, 1.0, {0.45, 0.48, 0.56}, 0.5, 0.5, {0.80, 0.85, 0.95}, 40, 0.8},  // pedestal orb
      {{0, 2.75, 0}, 0.78, bronze, 0.5, 0.45, bronze_tint, 30, 0.9},
      {{0, 4.12, 0}, 0.6, bronze, 0.5, 0.45, bronze_tint, 30, 0.9},
      {{0, 5.18, 0}, 0.46, bronze, 0.5, 0.45, bronze_tint, 30, 0.9},
      {{0, 6.0, 0}, 0.34, {0.9, 0.9, 1.0}, 0.3, 0.7, {1, 1, 1}, 60, 1.0},
      {{-1.6, 0.35, -1.0}, 0.35, bronze, 0.5, 0.45, bronze_tint, 30, 0.9},
      {{1.4, 0.25, -1.5}, 0.25, {0.45, 0.48, 0.56}, 0.5, 0.5, {0.80, 0.85, 0.95}, 40, 0.8},
  };
  Render(scene, {{0, 3.1, -9.0}, {0, 3.25, 0}, 0.27}, canvas);

  const std::vector<Entry> preset = {{0, {0, 0, 0}},      {32, LightRamp(32)}, {38, LightRamp(38)}, {128, palette[128]},
                                     {133, palette[133]}, {219, kSteel[0]},    {220, kSteel[1]},    {221, kSteel[2]},
                                     {222, kSteel[3]},    {223, kSteel[4]}};
  std::vector<Vec3> fixed;
  fixed.reserve(preset.size());
  for (const auto& e : preset) fixed.push_back(e.rgb);
  const std::vector<Vec3> chosen = ChooseColours(canvas, fixed, 11);
  std::vector<Entry> allowed = preset;
  int index = 204;
  for (const auto& c : chosen) {
    palette[static_cast<size_t>(index)] = c;
    allowed.push_back({index, c});
    index = index == 204 ? 209 : index + 1;
  }
  return DitherDiffused(canvas, allowed, 0.8);
}

// ---------------------------------------------------------------------------
// ScrollInBitmap: a blue steel banner with the letters of "VEXA" stacked in
// gold, its outline cut free on colour 0.
// ---------------------------------------------------------------------------

// The colours a chrome surface reflects, from the top of the sky down to the
// far ground.
struct Environment {
  Vec3 sky_top;
  Vec3 sky_low;
  Vec3 ground_hi;
  Vec3 ground_lo;
};

// Reflection of a chrome surface with normal n: a bright sky above a dark
// horizon line and a warm ground, the classic logo look.
Vec3 ChromeEnvironment(const Vec3& n, const Environment& env) {
  const Vec3 r = Reflect({0, 0, 1}, n);
  const double e = -r.y;  // up on the page is -y
  if (e > 0.0) return MixColour(env.sky_low, env.sky_top, Clamp(e * 1.6, 0, 1));
  return MixColour(env.ground_hi, env.ground_lo, Clamp(-e * 2.2, 0, 1));
}

// Bevelled height of a shape from its signed distance (pixels): 1 inside,
// falling to 0 across `bevel` pixels at the edge.
double BevelHeight(double distance, double bevel) { return SmoothStep(0, bevel, -distance); }

Vec3 BevelNormal(const std::function<double(double, double)>& height, double x, double y, double scale) {
  const double hx = height(x + 0.5, y) - height(x - 0.5, y);
  const double hy = height(x, y + 0.5) - height(x, y - 0.5);
  return Normalise({-hx * scale, -hy * scale, -1});
}

std::vector<uint8_t> PaintScrollIn(std::array<Vec3, 256>& palette) {
  Canvas canvas(88, 200);
  // The plate: a tall rounded slab, columns 6..81, with notched ends.
  auto plate = [](double x, double y) {
    const double cx = Clamp(x, 14, 74);
    const double cy = Clamp(y, 10, 190);
    const double d = Sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy) * 0.7) - 8;
    // A notch at the middle of each long edge.
    const double notch = 6 - Sqrt((x - 5) * (x - 5) + (y - 100) * (y - 100) * 0.3);
    const double notch2 = 6 - Sqrt((x - 83) * (x - 83) + (y - 100) * (y - 100) * 0.3);
    return std::max(d, std::max(notch, notch2));
  };
  // Letters V, E, X, A one above the other.
  const char letters[4] = {'V', 'E', 'X', 'A'};
  auto letter_distance = [&letters](double x, double y) {
    double best = 1e9;
    const double unit_y = 4.1;
    const double unit_x = unit_y * 1.2;
    for (int i = 0; i < 4; ++i) {
      const double top = 10 + i * 46.0;
      const double left = 44 - LetterWidth(letters[i]) * unit_x / 2;
      best = std::min(best, LetterDistance(letters[i], (x - left) / unit_x, (y - top) / unit_y) * unit_x);
    }
    return best;
  };
  auto plate_height = [&](double x, double y) { return BevelHeight(plate(x, y), 4); };
  auto letter_height = [&](double x, double y) { return BevelHeight(letter_distance(x, y), 3.5); };
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 88; ++x) {
      const double px = x + 0.5;
      const double py = y + 0.5;
      const double pd = plate(px, py);
      if (pd >= 0) {
        canvas.FixedAt(x, y) = 0;
        continue;
      }
      const double ld = letter_distance(px, py);
      Vec3 c;
      if (ld < 0) {
        const Vec3 n = BevelNormal(letter_height, px, py, 3.0);
        c = ChromeEnvironment(
            n, {.sky_top = {63, 60, 40}, .sky_low = {44, 30, 8}, .ground_hi = {63, 52, 20}, .ground_lo = {26, 14, 4}});
        c = c + Vec3{20, 18, 12} * PowInt(Clamp(Dot(n, Normalise({-0.5, -0.6, -0.6})), 0, 1), 24);
      } else {
        const Vec3 n = BevelNormal(plate_height, px, py, 4.0);
        // Brushed steel: a blue metal plate with fine vertical grain.
        const double grain = Fbm(px * 0.15, py * 0.02, 41, 4);
        const double light = Clamp(0.55 + 0.8 * Dot(n, Normalise({-0.6, -0.5, -0.62})) - 0.45, 0, 1);
        c = MixColour(Vec3{4, 7, 22}, Vec3{30, 40, 58}, Clamp(light * 0.8 + (grain - 0.5) * 0.35, 0, 1));
        // The letters' shadow on the plate, down and to the right.
        const double shade = SmoothStep(-2, 2, letter_distance(px - 3, py - 3));
        c = c * (0.45 + 0.55 * shade);
        // A few rivets.
        for (int k = 0; k < 4; ++k) {
          const double ry = 28 + k * 46.0 - 5;
          for (double rx : {13.0, 75.0}) {
            const double d2 = (px - rx) * (px - rx) + (py - ry) * (py - ry) * 0.7;
            if (d2 < 6) c = MixColour(Vec3{48, 50, 55}, Vec3{14, 15, 19}, Clamp((px - rx + py - ry) / 4 + 0.5, 0, 1));
          }
        }
      }
      canvas.At(x, y) = c;
    }
  }
  std::vector<Entry> preset;
  preset.reserve(11);
  for (int i = 0; i < 5; ++i) preset.push_back({219 + i, kSteel[i]});
  for (int i = 0; i < 6; ++i) preset.push_back({235 + i, kBlues[i]});
  std::vector<Vec3> fixed;
  fixed.reserve(preset.size());
  for (const auto& e : preset) fixed.push_back(e.rgb);
  const std::vector<Vec3> chosen = ChooseColours(canvas, fixed, 26);
  std::vector<Entry> allowed = preset;
  int index = 224;
  for (const auto& c : chosen) {
    palette[static_cast<size_t>(index)] = c;
    allowed.push_back({index, c});
    index = index == 234 ? 241 : index + 1;
  }
  return DitherDiffused(canvas, allowed, 0.75);
}

// ---------------------------------------------------------------------------
// LensBitmap: chrome lettering "ORB" in violet over a faint ringed halo.
// ---------------------------------------------------------------------------

std::vector<uint8_t> PaintLens(const std::array<Vec3, 256>& palette) {
  Canvas canvas(179, 81);
  const Logo logo{"ORB", 6.5, 14.5, 5.1, 1.0, 0.0};
  auto distance = [&logo](double x, double y) { return LogoDistance(logo, x, y); };
  auto height = [&distance](double x, double y) { return BevelHeight(distance(x, y), 4.5); };
  for (int y = 0; y < 81; ++y) {
    for (int x = 0; x < 179; ++x) {
      const double px = x + 0.5;
      const double py = y + 0.5;
      const double d = distance(px, py);
      double level;  // 0..22 along the violet ramp
      if (d < 0) {
        const Vec3 n = BevelNormal(height, px, py, 3.5);
        const Vec3 r = Reflect({0, 0, 1}, n);
        const double e = -r.y;
        level = e > 0 ? 12 + 10 * Clamp(e * 1.8, 0, 1) : 10 - 8 * Clamp(-e * 2.5, 0, 1);
        level += 6 * PowInt(Clamp(Dot(n, Normalise({-0.5, -0.7, -0.5})), 0, 1), 20);
      } else if (d < 1.3) {
        canvas.FixedAt(x, y) = 0;
        continue;
      } else {
        // Concentric rings around the middle and a grid of fine dots.
        const double dx = (px - 89.5) * 1.0;
        const double dy = (py - 40.5) * 1.2;
        const double r = Sqrt(dx * dx + dy * dy);
        const double ring = PowInt(0.5 + 0.5 * Cos(r * 0.55), 6) * (1 - SmoothStep(20, 100, r));
        const double glow = 4.5 * (1 - SmoothStep(0, 90, r));
        const double shadow = SmoothStep(-1, 3, distance(px - 3, py - 3));
        level = (glow + 3.5 * ring) * shadow;
        if (level < 0.6) {
          canvas.FixedAt(x, y) = 0;
          continue;
        }
      }
      canvas.At(x, y) = {level, 0, 0};
    }
  }
  // Ordered dithering along the ramp itself, its levels as the red channel.
  std::vector<Entry> ramp;
  ramp.reserve(23);
  for (int k = 0; k < 23; ++k) ramp.push_back({160 + k, {static_cast<double>(k), 0, 0}});
  (void)palette;
  return DitherOrdered(canvas, ramp, 1.0);
}

}  // namespace

Art PaintArt() {
  std::array<Vec3, 256> colours{};
  for (int i = 1; i <= 63; ++i) colours[static_cast<size_t>(i)] = LightRamp(i);
  for (int m = 0; m <= 63; ++m) colours[64 + m] = DarkRamp(m);
  for (int k = 0; k < 23; ++k) colours[160 + k] = Violet(k);
  for (int i = 0; i < 5; ++i) colours[219 + i] = kSteel[i];
  for (int i = 0; i < 6; ++i) colours[235 + i] = kBlues[i];
  // Entries no image uses: a grey ramp.
  for (int i : {199, 200, 201, 202, 203, 205, 206, 207, 208}) {
    const double v = Floor((i - 198) * 63.0 / 10 + 0.5);
    colours[static_cast<size_t>(i)] = {v, v, v};
  }

  Art art;
  art.reveal = PaintReveal(colours);
  art.greetings = PaintGreetings(colours);
  art.scroll_in = PaintScrollIn(colours);
  art.lens = PaintLens(colours);
  for (int i = 0; i < 256; ++i) {
    art.palette[i * 3] = static_cast<uint8_t>(colours[static_cast<size_t>(i)].x);
    art.palette[i * 3 + 1] = static_cast<uint8_t>(colours[static_cast<size_t>(i)].y);
    art.palette[i * 3 + 2] = static_cast<uint8_t>(colours[static_cast<size_t>(i)].z);
  }
  return art;
}

}  // namespace artgen
