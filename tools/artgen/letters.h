// Lettering for the logos: each letter is a set of stroke centre lines
// (segments and arcs) in a cell 10 units tall; a letter's shape is every
// point within the stroke radius of its lines, so the distance to the lines
// gives a signed distance field for bevels and outlines.
#pragma once
#include <string_view>

namespace artgen {

constexpr double kLetterHeight = 10.0;
constexpr double kStrokeRadius = 1.4;

// Width of the letter's cell in the same units.
double LetterWidth(char c);
// Distance from (x, y), in cell units with y downwards, to the letter's
// centre lines minus the stroke radius: negative inside the letter.
double LetterDistance(char c, double x, double y);
// The same for a line of letters laid out from x = 0 with `gap` units
// between cells.
double TextDistance(std::string_view text, double gap, double x, double y);
double TextWidth(std::string_view text, double gap);

}  // namespace artgen
