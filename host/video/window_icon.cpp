/*
 * Wraps the built-in RGB pixels in a temporary SDL surface and hands it to the window as its icon.
 */
#include "host/video/window_icon.h"

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "data/icon.h"

namespace host {

void SetWindowIcon(SDL_Window* window) {
  std::vector<uint8_t> rgb = data::IconPixels(kWindowIconSide);
  // The surface borrows rgb's memory, so rgb must outlive it; a row is 192 bytes.
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(rgb.data(), kWindowIconSide, kWindowIconSide, 24,
                                                         kWindowIconSide * 3, SDL_PIXELFORMAT_RGB24);
  if (!icon) return;
  SDL_SetWindowIcon(window, icon);  // SDL keeps a copy of the pixels
  SDL_FreeSurface(icon);
}

}  // namespace host
