/*
 * Shows a 320 x 200 palette image in an SDL window and turns SDL key presses into BIOS keys. Open
 * starts SDL's video, then makes the window, renderer and frame texture. Present turns VGA memory
 * into colours, uploads them to frame_ and calls Redraw, which PumpEvents also calls when the
 * window is resized or exposed. Close frees what Open made but leaves SDL's video running for the
 * next Open.
 */
#include "host/window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/frame_image.h"
#include "host/terminal.h"

namespace host {

namespace {

// Set on the first successful start and not cleared by Close, so later calls to StartVideo return
// at once.
bool g_video_started = false;

// A variable set to the empty string counts as not set.
bool IsSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// SDL's stand-ins for a display, which show nothing to anyone.
bool ShowsNothing(const char* driver) {
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// Where the display was looked for, for the messages.
std::string DisplayNames() {
  std::string names;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (!IsSet(name)) continue;
    if (!names.empty()) names += ", ";
    names += std::string(name) + "=" + std::getenv(name);
  }
  return names;
}

// A failure is not remembered: the next call tries again. `why` may be null.
bool StartVideo(std::string* why) {
  if (g_video_started) return true;
  // The display the environment names, and no other: when it cannot be
  // reached SDL would go on to a driver that draws into memory, and the
  // show would run in a window no one sees.
  if (!IsSet("SDL_VIDEODRIVER") && IsSet("DISPLAY") != IsSet("WAYLAND_DISPLAY"))
    SDL_SetHint(SDL_HINT_VIDEODRIVER, IsSet("DISPLAY") ? "x11" : "wayland");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (why) *why = "no display can be reached at " + DisplayNames() + " (" + SDL_GetError() + ")";
    return false;
  }
  // SDL may still have settled on a driver without a screen; that is accepted only when
  // SDL_VIDEODRIVER is set.
  if (!IsSet("SDL_VIDEODRIVER") && ShowsNothing(SDL_GetCurrentVideoDriver())) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (why) *why = "no display can be reached at " + DisplayNames();
    return false;
  }
  g_video_started = true;
  return true;
}

}  // namespace

// On success the video subsystem stays started, ready for Open.
bool DisplayAvailable(std::string* why) {
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
    if (why) *why = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
  }
  return StartVideo(why);
}

// Keys with a fixed meaning go by scancode, the rest by the character in the keycode. {0, 0} means
// no BIOS key, which PumpEvents drops.
platform::Key BiosKeyForSdl(int sdl_scancode, int sdl_keycode, bool shift) {
  switch (sdl_scancode) {
    case SDL_SCANCODE_UP:
      return {0, platform::scan::kUp};
    case SDL_SCANCODE_DOWN:
      return {0, platform::scan::kDown};
    case SDL_SCANCODE_LEFT:
      return {0, platform::scan::kLeft};
    case SDL_SCANCODE_RIGHT:
      return {0, platform::scan::kRight};
    case SDL_SCANCODE_HOME:
      return {0, 0x47};
    case SDL_SCANCODE_END:
      return {0, 0x4F};
    case SDL_SCANCODE_PAGEUP:
      return {0, 0x49};
    case SDL_SCANCODE_PAGEDOWN:
      return {0, 0x51};
    case SDL_SCANCODE_INSERT:
      return {0, 0x52};
    case SDL_SCANCODE_DELETE:
      return {0, 0x53};
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      return {13, platform::scan::kEnter};
    case SDL_SCANCODE_ESCAPE:
      return {27, platform::scan::kEsc};
    default:
      break;
  }
  // Both codes run on in step, so F3 gives kF1 + 2.
  if (sdl_scancode >= SDL_SCANCODE_F1 && sdl_scancode <= SDL_SCANCODE_F10)
    return {0, static_cast<uint8_t>(platform::scan::kF1 + (sdl_scancode - SDL_SCANCODE_F1))};
  if (sdl_keycode > 0 && sdl_keycode < 128) {
    auto c = static_cast<unsigned char>(sdl_keycode);
    if (shift && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    return KeyForCharacter(c);
  }
  return {0, 0};
}

Window::~Window() { Close(); }

bool Window::Open(std::string* error) {
  if (window_) return true;
  if (!StartVideo(error)) return false;
  int scale = std::clamp(options_.scale, 1, 10);
  int w = 320 * scale;
  // 4:3 needs 240 rows' height for 200 lines: scale 3 opens 960 x 720, or 960 x 600 with square
  // pixels.
  int h = (options_.square_pixels ? 200 : 240) * scale;
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow("orb", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (!window_) {
    if (error) *error = SDL_GetError();
    return false;
  }
  // No vsync: the show's own clock paces the frames, never the host's screen.
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) {
    if (error) *error = SDL_GetError();
    // Resets window_ too; otherwise the next Open would return true without a renderer.
    Close();
    return false;
  }
  // SDL reads this hint when a texture is created, so frame_ is scaled with hard pixel edges.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 200);
  pixels_.assign(320 * 200, 0xFF000000u);
  // Until the first Present, Redraw only clears to black.
  have_frame_ = false;
  SDL_ShowCursor(SDL_DISABLE);
  Redraw();
  return true;
}

// Textures go before their renderer, and the renderer before its window. The null pointers let the
// destructor call this again after an explicit Close.
void Window::Close() {
  if (sharp_) SDL_DestroyTexture(sharp_);
  if (frame_) SDL_DestroyTexture(frame_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  sharp_ = nullptr;
  frame_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  sharp_w_ = sharp_h_ = 0;
}

void Window::Present(const platform::Vga& vga) {
  if (!window_) return;
  const auto& dac = vga.Dac();
  uint32_t lut[256];
  // Each palette entry is packed into ARGB once, leaving one lookup per pixel; entry 5 comes from
  // dac[15] to dac[17].
  for (int i = 0; i < 256; ++i)
    lut[i] = 0xFF000000u | (uint32_t{DacTo8Bit(dac[i * 3])} << 16) | (uint32_t{DacTo8Bit(dac[i * 3 + 1])} << 8) |
             DacTo8Bit(dac[i * 3 + 2]);
  const auto& mem = vga.Memory();
  for (int i = 0; i < 320 * 200; ++i) pixels_[i] = lut[mem[i]];
  SDL_UpdateTexture(frame_, nullptr, pixels_.data(), 320 * 4);
  have_frame_ = true;
  Redraw();
}

void Window::Redraw() {
  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(renderer_, &ow, &oh);
  // The largest 4:3 (or 16:10) rectangle that fits, centred.
  double aspect = options_.square_pixels ? 320.0 / 200.0 : 4.0 / 3.0;
  // A 1920 x 1080 output at 4:3 first gives a height of 1440, too tall, so it becomes 1440 x 1080
  // with 240 black columns on either side.
  int dw = ow, dh = static_cast<int>(std::lround(ow / aspect));
  if (dh > oh) {
    dh = oh;
    dw = static_cast<int>(std::lround(oh * aspect));
  }
  SDL_Rect dst{(ow - dw) / 2, (oh - dh) / 2, dw, dh};
  // Sharp scaling: blow the frame up by whole pixels first, then smooth
  // only the last fraction of the scale.
  int sw = 320 * std::max(1, (dw + 319) / 320);
  // Each factor is rounded up on its own: 1440 x 1080 gives 5 and 6, a 1600 x 1200 texture that is
  // then shrunk to fit. The minimum of 1 covers an empty output.
  int sh = 200 * std::max(1, (dh + 199) / 200);
  if (sw != sharp_w_ || sh != sharp_h_) {
    if (sharp_) SDL_DestroyTexture(sharp_);
    // Smoothing is for sharp_ alone; the hint goes back to "0" straight after.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, sw, sh);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    sharp_w_ = sw;
    sharp_h_ = sh;
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  if (sharp_ && have_frame_) {
    SDL_SetRenderTarget(renderer_, sharp_);
    SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
    // Back to the window, or the clear and the final copy would land in sharp_.
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, sharp_, nullptr, &dst);
  } else {
    // Without sharp_, the frame is stretched straight to the rectangle.
    SDL_RenderClear(renderer_);
    if (have_frame_) SDL_RenderCopy(renderer_, frame_, nullptr, &dst);
  }
  SDL_RenderPresent(renderer_);
}

void Window::ToggleFullscreen() {
  if (!window_) return;
  bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  // Kept so that a later Open starts in the same mode.
  options_.fullscreen = !full;
}

// Drains the whole queue even after a close request, and leaves the closing itself to the caller.
bool Window::PumpEvents(platform::KeyboardBuffer& keys) {
  if (!g_video_started) return true;
  SDL_Event ev;
  bool open = true;
  while (SDL_PollEvent(&ev)) {
    switch (ev.type) {
      case SDL_QUIT:
        open = false;
        break;
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE) open = false;
        if (window_ && (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || ev.window.event == SDL_WINDOWEVENT_EXPOSED))
          Redraw();
        break;
      case SDL_KEYDOWN: {
        const SDL_Keysym& k = ev.key.keysym;
        bool alt = k.mod & KMOD_ALT;
        if (alt && (k.scancode == SDL_SCANCODE_RETURN || k.scancode == SDL_SCANCODE_KP_ENTER)) {
          // A held key repeats, which would flip the mode back and forth; the repeats are
          // swallowed too, so no Enter reaches the buffer.
          if (!ev.key.repeat) ToggleFullscreen();
          break;
        }
        platform::Key key = BiosKeyForSdl(k.scancode, k.sym, k.mod & KMOD_SHIFT);
        // Arrows and function keys have ascii 0 but a scan code, so either one being set is
        // enough.
        if (key.scan != 0 || key.ascii != 0) keys.Push(key);
        break;
      }
      default:
        break;
    }
  }
  return open;
}

}  // namespace host
