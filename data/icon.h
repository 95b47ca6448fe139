// The program's icon, drawn from the revealed picture as the show leaves it
// on screen: the gold sphere on the chequered floor under the sunset.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace data {

// A part of RevealPicture, in its pixels. Its height is its width shown at
// the picture's 4:3 (a pixel is 1.2 times as tall as it is wide), so that in
// a square icon the spheres stay round.
struct IconView {
  int Left, Top, Width, Height;
};

// The part an icon of `side` pixels shows: the sphere with the floor and the
// sky around it from 64 pixels; below, the sphere with a narrow margin.
IconView IconViewFor(int side);

// A colour of PicturePalette as 8-bit RGB, with the title's two colours
// (black in the palette) as the reveal settles them.
std::array<uint8_t, 3> IconColour(uint8_t index);

// The icon of `side` pixels (16 or more), 8-bit RGB rows from the top. Where
// it is as large as its view or larger, each pixel is the picture's pixel
// under its centre; where it is smaller, the pixels it covers are averaged,
// the sphere's and the background's apart, and the average is shown as the
// nearest colour of the view's, so that the outline stays sharp and the
// colours are the picture's.
std::vector<uint8_t> IconPixels(int side);

}  // namespace data
