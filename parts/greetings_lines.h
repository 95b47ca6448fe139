// The greetings part's moving pieces: the ten bouncing lines and the glyph
// row copy that builds the scroller text one pixel row at a time.
#pragma once
#include <array>
#include <cstdint>

#include "platform/dos.h"
#include "screen/screen.h"

namespace parts {

// One bouncing line: its two endpoints and their velocities.
struct GreetLine {
  int16_t x1 = 0, y1 = 0;
  int16_t x2 = 0, y2 = 0;
  int16_t dx1 = 0, dy1 = 0;
  int16_t dx2 = 0, dy2 = 0;
  bool operator==(const GreetLine&) const = default;
};

constexpr int kGreetLineCount = 10;
using GreetLines = std::array<GreetLine, kGreetLineCount>;

// Background of the part; the lines are erased in it.
constexpr uint8_t kGreetBackground = 235;
// Line i is drawn in 236 + i / 2.
constexpr uint8_t GreetLineColour(int i) { return static_cast<uint8_t>(236 + i / 2); }

// The lines' start, drawn from the run-time's generator in the order x1, y1,
// x2, y2, dx1, dx2, dy1, dy2 for each line.
GreetLines InitialGreetLines(platform::Random& random);

// For each line in order: draws it over in the background colour where it
// was, moves both endpoints one step, draws it in its own colour, and turns
// every velocity whose coordinate has left columns 74..319 or rows 64..199.
// Drawing goes to CurrentPage and only through DrawLine, which leaves out a
// line with an endpoint off the page.
void MoveGreetLines(screen::Screen& s, GreetLines& lines);

// Copies `count` bytes from `source` to CurrentPage at (x, y) onward along
// the row, leaving the page unchanged where a source byte is 0.
void PutGlyphRow(screen::Screen& s, int16_t x, int16_t y, int16_t count, const uint8_t* source);

}  // namespace parts
