/*
 * Holds one message with its timing, and draws text as a bitmap of small glyphs. Show and Release
 * only record the text, a start time and whether it is held; Level derives the brightness from
 * these whenever asked, so no timer has to run. Mask uses only the text passed to it, not the
 * stored message. The times given to all three must come from the same millisecond counter.
 */
#include "host/video/indicator.h"

#include <cctype>
#include <cstring>

namespace host {

namespace {

// 5 x 7 glyphs, a string of 7 rows of 5 columns each ('#' lit).
struct Glyph {
  char c;
  // Row y, column x is at y * 5 + x: in 'T', index 7 is row 1, column 2, part of the stem.
  const char* rows;
};
constexpr Glyph kGlyphs[] = {
    {'A', ".###.#...##...#######...##...##...#"}, {'B', "####.#...#####.#...##...##...#####."},
    {'C', ".###.#...##....#....#....#...#.###."}, {'D', "####.#...##...##...##...##...#####."},
    {'E', "######....####.#....#....#....#####"}, {'F', "######....####.#....#....#....#...."},
    {'G', ".###.#...##....#.####...##...#.####"}, {'H', "#...##...#######...##...##...##...#"},
    {'I', ".###...#....#....#....#....#...###."}, {'J', "..###...#....#....#....#.#..#..##.."},
    {'K', "#...##..#.#.#..##...#.#..#..#.#...#"}, {'L', "#....#....#....#....#....#....#####"},
    {'M', "#...###.###.#.##.#.##...##...##...#"}, {'N', "#...###..##.#.##..###...##...##...#"},
    {'O', ".###.#...##...##...##...##...#.###."}, {'P', "####.#...##...#####.#....#....#...."},
    {'Q', ".###.#...##...##...##.#.##..#..##.#"}, {'R', "####.#...##...#####.#.#..#..#.#...#"},
    {'S', ".####.....#.....###.....#.....####."}, {'T', "#####..#....#....#....#....#....#.."},
    {'U', "#...##...##...##...##...##...#.###."}, {'V', "#...##...##...##...##...#.#.#...#.."},
    {'W', "#...##...##...##.#.##.#.##.#.#.#.#."}, {'X', "#...##...#.#.#...#...#.#.#...##...#"},
    {'Y', "#...##...#.#.#...#....#....#....#.."}, {'Z', "#####....#...#...#...#...#....#####"},
    {'0', ".###.#...##..###.#.###..##...#.###."}, {'1', "..#...##....#....#....#....#...###."},
    {'2', ".###.#...#....#...#...#...#...#####"}, {'3', "#####...#...#.....#.....##...#.###."},
    {'4', "...#...##..#.#.#..#.#####...#....#."}, {'5', "######....####.....#....##...#.###."},
    {'6', "..##..#...#....####.#...##...#.###."}, {'7', "#####....#...#...#...#....#....#..."},
    {'8', ".###.#...##...#.###.#...##...#.###."}, {'9', ".###.#...##...#.####....#...#..##.."},
    {'%', "##...##..#...#...#...#...#..##...##"}, {'<', "...#...#...#...#.....#.....#.....#."},
    {'>', ".#.....#.....#.....#...#...#...#..."}, {'-', "................###................"},
    {'+', ".......#....#..#####..#....#......."}, {'.', "..............................##..."},
    {':', ".....##...##.........##...##......."}, {'!', "..#....#....#....#....#.........#.."},
    {'|', "..#....#....#....#....#....#....#.."}, {'/', ".........#...#...#...#...#........."},
};

const char* GlyphRows(char c) {
  // Lower case is drawn as capitals. The cast to unsigned char is needed because toupper is
  // undefined for negative values other than EOF.
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const Glyph& g : kGlyphs)
    if (g.c == c) return g.rows;
  return nullptr;  // a blank
}

}  // namespace

void Indicator::Show(const std::string& text, uint32_t now_ms, bool held) {
  text_ = text;
  since_ = now_ms;
  held_ = held;
}

void Indicator::Release(uint32_t now_ms) {
  // Without this test, a release of a message that is not held would start its time again.
  if (!held_) return;
  held_ = false;
  // The full showing time and the fade count from the release, however long the message was held.
  since_ = now_ms;
}

int Indicator::Level(uint32_t now_ms) const {
  if (text_.empty()) return 0;
  if (held_) return kLevels;
  // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFFB to 5 is 10 ms.
  const uint32_t age = now_ms - since_;
  if (age < kShownMs) return kLevels;
  if (age >= kShownMs + kFadeMs) return 0;
  const uint32_t left = kShownMs + kFadeMs - age;
  // Rounded up, so the fade starts at kLevels and is still at least 1 in its last millisecond; 0
  // comes only once it is over.
  return static_cast<int>((left * kLevels + kFadeMs - 1) / kFadeMs);
}

std::vector<uint8_t> Indicator::Mask(const std::string& text, int* width) {
  // Each character takes its glyph and one blank column, except that none follows the last: 3
  // characters of 5 columns make 17. Empty text has width 0 and an empty mask.
  const int n = static_cast<int>(text.size());
  *width = n == 0 ? 0 : n * (kGlyphWidth + 1) - 1;
  std::vector<uint8_t> mask(static_cast<size_t>(*width) * kGlyphHeight, 0);
  for (int i = 0; i < n; ++i) {
    const char* rows = GlyphRows(text[static_cast<size_t>(i)]);
    // A character without a glyph keeps its place as a blank. The length test keeps the loops
    // below from reading past the end of a table string.
    if (!rows || std::strlen(rows) != size_t{kGlyphWidth} * kGlyphHeight) continue;
    for (int y = 0; y < kGlyphHeight; ++y)
      for (int x = 0; x < kGlyphWidth; ++x)
        if (rows[y * kGlyphWidth + x] == '#') mask[static_cast<size_t>(y) * *width + i * (kGlyphWidth + 1) + x] = 1;
  }
  return mask;
}

}  // namespace host
