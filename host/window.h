// The SDL2 window that shows the graphics mode.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/sharp_scale.h"
#include "platform/keyboard.h"
#include "platform/vga.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Rect;
struct SDL_Keysym;

namespace host {

struct WindowOptions {
  int scale = 3;  // window size: 320 * scale wide
  bool fullscreen = false;
  bool square_pixels = false;  // 320 x 200 shown 16:10 instead of 4:3
};

// True when a display can be reached (SDL's video subsystem starts).
bool DisplayAvailable(std::string* why);

class Window {
 public:
  explicit Window(WindowOptions options) : options_(options) {}
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Makes the window and its renderer ready, hidden: that takes far longer
  // than a frame, so it is done before the frames start.
  bool Open(std::string* error);
  void Close();
  bool IsOpen() const { return window_ != nullptr; }
  bool IsShown() const { return window_ != nullptr && shown_; }
  // Shows the VGA's current image (the first one also shows the window).
  void Present(const platform::Vga& vga);
  // Handles window events: keys go into the BIOS buffer (Alt+Enter toggles
  // fullscreen instead). False once the user has closed the window.
  bool PumpEvents(platform::KeyboardBuffer& keys);
  void ToggleFullscreen();
  // How the last opening draws its frames ("SDL's opengl renderer", ...).
  const std::string& Drawing() const { return drawing_; }

 private:
  // The steps of Open: the window, hidden; a renderer or the window's
  // surface to draw with (false, the window closed, when there is
  // neither); the frame texture, black.
  bool MakeWindow(std::string* error);
  bool ChooseDrawing(std::string* error);
  bool UseSurface(std::string* error);
  void MakeFrame();
  bool RendersOnTheCpu() const;
  bool SurfaceUsable() const;
  SDL_Rect ImageRect(int output_w, int output_h) const;
  void Redraw();
  void RedrawSurface();
  WindowOptions options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* frame_ = nullptr;  // 320 x 200, the VGA image
  SDL_Texture* sharp_ = nullptr;  // integer multiple of the frame
  int sharp_w_ = 0, sharp_h_ = 0;
  std::vector<uint32_t> pixels_;
  bool have_frame_ = false;
  bool shown_ = false;
  bool on_surface_ = false;  // drawn by scaler_ onto the window's surface, without a renderer
  std::string drawing_;
  SharpScaler scaler_;
};

// The BIOS key for an SDL key press; scan 0 when the key has no BIOS code.
platform::Key BiosKeyForSdl(const SDL_Keysym& key);

}  // namespace host
