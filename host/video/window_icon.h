// The window's icon: the program's 64 pixel icon, drawn from the built-in
// art (data::IconPixels) when the window is made, not read from a file.
#pragma once

struct SDL_Window;

namespace host {

constexpr int kWindowIconSide = 64;

// Gives `window` the icon; a window without one (SDL out of memory) is
// left as it was.
void SetWindowIcon(SDL_Window* window);

}  // namespace host
