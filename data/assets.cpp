/*
 * Holds the startup palette and the title, credit and greeting texts as constant tables, worked
 * out from short recipes at compile time. The palette is made of four linear colour ramps that
 * together fill entries 0 to 255. Each text row goes through a macro that spells it out as a
 * length byte and a fixed number of characters, because the inner arrays cannot be initialised
 * from a function's result. RowText in the header reads a row back by its length byte.
 */
#include "data/assets.h"

#include <string_view>

namespace data {

namespace {

// Linear interpolation from `from` (at step 0) to `to` (at step `steps`),
// rounded to the nearest whole unit with halves rounded up; every value is
// non-negative, so the integer form below is exact.
constexpr uint8_t Ramp(int from, int to, int step, int steps) {
  // Adding steps before the division by 2 * steps rounds halves up. From 63 to 3 in 95 steps, step
  // 1 gives (2 * 5925 + 95) / 190 = 62, where the exact value is 62.37.
  return static_cast<uint8_t>((2 * (from * (steps - step) + to * step) + steps) / (2 * steps));
}

constexpr void SetRamp(screen::Palette& p, int first, int last, const int (&from)[3], const int (&to)[3]) {
  // Both ends are inclusive, so entry last gets exactly `to`. last must be greater than first, or
  // Ramp divides by zero.
  for (int i = first; i <= last; ++i)
    for (int k = 0; k < 3; ++k) p[i * 3 + k] = Ramp(from[k], to[k], i - first, last - first);
}

constexpr screen::Palette BuildStartupPalette() {
  screen::Palette p{};
  // The four ranges must meet without gaps, as an entry left out stays black. Components keep to 0
  // to 63, the six bits of the VGA DAC, so this first ramp makes entry i the grey (i, i, i).
  SetRamp(p, 0, 63, {0, 0, 0}, {63, 63, 63});
  SetRamp(p, 64, 159, {63, 62, 62}, {63, 3, 27});
  SetRamp(p, 160, 208, {62, 4, 26}, {1, 19, 32});
  SetRamp(p, 209, 255, {0, 19, 32}, {0, 0, 0});
  return p;
}

// A text row as its initialiser: the length byte, then the characters, then
// zeros up to the row's room. A text longer than its room does not compile.
consteval uint8_t Length(std::string_view text, size_t room) {
  if (text.size() > room) throw "text longer than its row";
  return static_cast<uint8_t>(text.size());
}
// Zeros past the end let the macros ask for every place in a row: "   orb" becomes the byte 6, its
// six characters and four zeros.
consteval uint8_t At(std::string_view text, size_t i) { return i < text.size() ? static_cast<uint8_t>(text[i]) : 0; }

#define ORB_CHARS_4(t, i) At(t, i), At(t, (i) + 1), At(t, (i) + 2), At(t, (i) + 3)
#define ORB_CHARS_8(t, i) ORB_CHARS_4(t, i), ORB_CHARS_4(t, (i) + 4)
// The macro's number is the room for characters; the array needs one byte more for the length,
// hence 11 here.
#define ROW_10(t) \
  { Length(t, 10), ORB_CHARS_8(t, 0), At(t, 8), At(t, 9) }
#define ROW_24(t) \
  { Length(t, 24), ORB_CHARS_8(t, 0), ORB_CHARS_8(t, 8), ORB_CHARS_8(t, 16) }
#define ROW_25(t) \
  { Length(t, 25), ORB_CHARS_8(t, 0), ORB_CHARS_8(t, 8), ORB_CHARS_8(t, 16), At(t, 24) }

}  // namespace

const screen::Palette StartupPalette = BuildStartupPalette();

const uint8_t TitleRows[5][11] = {
    ROW_10("   vexa"), ROW_10(" presents"), ROW_10("party demo"), ROW_10("  called"), ROW_10("   orb"),
};

// Leading spaces count as characters. The indented names are padded to exactly 25, which sets them
// flush right, so a longer name needs fewer spaces.
const uint8_t CreditRows[11][26] = {
    ROW_25("Main coding"),
    ROW_25("                 Vortigan"),
    ROW_25("Graphics"),
    ROW_25("                    Ochre"),
    ROW_25("music"),
    ROW_25("                 Tonewolf"),
    ROW_25("additional coding"),
    ROW_25("          Skarn + Mirabel"),
    ROW_25(""),
    ROW_25(""),
    ROW_25("   copyright 1995 vexa"),
};

// Blank rows have length 0 but still take their place in the 86.
const uint8_t GreetingRows[86][25] = {
    ROW_24("Some group greetings"),
    ROW_24(""),
    ROW_24("Quartzline"),
    ROW_24("Moth Arcade"),
    ROW_24("Pixel Thieves"),
    ROW_24("Nullsonic"),
    ROW_24("Crimson Lathe"),
    ROW_24("Fjordsync"),
    ROW_24("Binary Orchard"),
    ROW_24("Velvet Vector"),
    ROW_24("Kaleidorama"),
    ROW_24("Noisefloor"),
    ROW_24("Hexmoor"),
    ROW_24("Lunar Bakery"),
    ROW_24("Obsidian Kite"),
    ROW_24("Subpixel Saints"),
    ROW_24("Tangerine Core"),
    ROW_24("Wirefrog"),
    ROW_24("Zeroflux"),
    ROW_24("Glasshouse 7"),
    ROW_24("Mono-Cobra"),
    ROW_24("Rasterfield"),
    ROW_24("Ironmint"),
    ROW_24("Spectral Yak"),
    ROW_24("Copperdrift"),
    ROW_24("Dotmatrix Owls"),
    ROW_24("Star-Kettle"),
    ROW_24("Umbra Twelve"),
    ROW_24(""),
    ROW_24("some personal greetings"),
    ROW_24(""),
    ROW_24("Brixel"),
    ROW_24("Calomar"),
    ROW_24("Dunebug"),
    ROW_24("Elvorn"),
    ROW_24("Fenwix"),
    ROW_24("Grumbo"),
    ROW_24("Hazelnut"),
    ROW_24("Inkspot"),
    ROW_24("Jaxxo"),
    ROW_24("Kwopple"),
    ROW_24("Lorvin"),
    ROW_24("Mogwart"),
    ROW_24("Nobbit"),
    ROW_24("Oxtail"),
    ROW_24("Quibble"),
    ROW_24("Razzle"),
    ROW_24("Snorvald"),
    ROW_24("Tumbler"),
    ROW_24("Ulvar"),
    ROW_24("Wimbel"),
    ROW_24("Xandor"),
    ROW_24("Zupo"),
    ROW_24(""),
    ROW_24("Big thanks to the orgas"),
    ROW_24(""),
    ROW_24("of the Glimmer party 95."),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
    ROW_24(""),
};
#undef ROW_10
#undef ROW_24
#undef ROW_25
#undef ORB_CHARS_8
#undef ORB_CHARS_4

}  // namespace data
