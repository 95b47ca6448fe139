#include "host/video/window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "host/os/output_file.h"
#include "host/os/standard_streams.h"
#include "host/os/terminal.h"
#include "host/video/frame_change.h"
#include "host/video/frame_image.h"
#include "host/video/screenshot.h"
#include "host/video/sdl_keys.h"
#include "host/video/sharp_scale.h"
#include "host/video/window_icon.h"
#include "platform/keyboard.h"

namespace host {

namespace {

// Two boxes' union; an empty one adds nothing.
PixelBox Union(const PixelBox& a, const PixelBox& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool g_video_started = false;
// Whether OpenGL on this display runs on the CPU; known after the first
// window with an accelerated renderer.
std::optional<bool> g_gl_on_cpu;

bool IsSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// SDL's stand-ins for a display, which show nothing to anyone.
bool ShowsNothing(const char* driver) {
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// Xlib's fatal error, the display lost (the X server ended, the connection
// cut): Xlib would print its own lines and exit once this returns, leaving
// the run's temporary files and the terminal in its key mode. The files go
// and the terminal is put back here, and the program ends at once: the
// rest of it may be in the middle of anything. Its children die with it.
int OnDisplayLost(void* /*display*/) {
  RemoveOpenTemporaries();
  RestoreTerminalAtOnce();
  static constexpr char kSays[] = "orb: the display was lost\n";
  const ssize_t n = write(STDERR_FILENO, kSays, sizeof kSays - 1);
  (void)n;
  _exit(1);
}

// OnDisplayLost as Xlib's handler of fatal errors, when SDL has loaded
// Xlib: orb does not link it, so its XSetIOErrorHandler is looked up there.
void HandleTheDisplayLost() {
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!xlib) return;
  using Handler = int (*)(void*);
  using SetHandler = Handler (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetIOErrorHandler"))) set(OnDisplayLost);
  dlclose(xlib);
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
  if (!IsSet("SDL_VIDEODRIVER") && ShowsNothing(SDL_GetCurrentVideoDriver())) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (why) *why = "no display can be reached at " + DisplayNames();
    return false;
  }
  g_video_started = true;
  HandleTheDisplayLost();
  return true;
}

// Whether the current OpenGL context is one of Mesa's rasterizers that run
// on the CPU (llvmpipe, softpipe, swrast).
bool SoftwareOpenGl() {
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int kGlRenderer = 0x1F01;
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = get ? get(kGlRenderer) : nullptr;
  if (!name) return false;
  std::string n(reinterpret_cast<const char*>(name));
  for (const char* cpu : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (n.find(cpu) != std::string::npos) return true;
  return false;
}

}  // namespace

bool DisplayAvailable(std::string* why) {
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
    if (why) *why = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
  }
  return StartVideo(why);
}

Window::~Window() { Close(); }

bool Window::Open(std::string* error) {
  if (window_) return true;
  if (!StartVideo(error) || !MakeWindow(error) || !ChooseDrawing(error)) return false;
  MakeFrame();
  SDL_ShowCursor(SDL_DISABLE);
  // This thread runs the emulated PC and draws its frames in real time: it
  // goes before the batch work of the machine where the system lets it (SDL
  // sets a nice level of -10, or asks RealtimeKit), at the normal level if
  // not. On a busy machine that keeps its wake-ups and frames on time.
  SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
  Redraw();
  return true;
}

bool Window::ChooseDrawing(std::string* error) {
  on_surface_ = false;
  // No vsync: the show's own clock paces the frames, never the host's screen.
  if (!g_gl_on_cpu.has_value() || !*g_gl_on_cpu) {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (renderer_ && !g_gl_on_cpu.has_value()) g_gl_on_cpu = RendersOnTheCpu();
  }
  if (g_gl_on_cpu.value_or(false) && !UseSurface(error)) return false;
  if (!renderer_ && !on_surface_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ || on_surface_) return true;
  if (error) *error = SDL_GetError();
  Close();
  return false;
}

bool Window::UseSurface(std::string* error) {
  // OpenGL without a graphics card spreads each frame over threads that
  // must all be scheduled before it is shown, and on a busy machine one
  // of them often comes late. Scaling the frame here and handing the
  // pixels straight to the display server (shared memory on X11) costs a
  // fraction of that, in this thread, at an even pace. The window is made
  // anew, without OpenGL.
  if (renderer_) {
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (!MakeWindow(error)) return false;
  }
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  on_surface_ = SurfaceUsable();
  return true;
}

void Window::MakeFrame() {
  if (renderer_) {
    SDL_RendererInfo info{};
    drawing_ = std::string("SDL's ") + (SDL_GetRendererInfo(renderer_, &info) == 0 && info.name ? info.name : "?") +
               " renderer";
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 200);
  } else {
    drawing_ = "the window surface, scaled on the CPU";
  }
  frame_pixels_.assign(static_cast<size_t>(kFrameWidth) * kFrameHeight, 0);
  frame_dac_.fill(0);
  colours_.fill(0xFF000000u);
  // The panel black until its first picture.
  panel_pixels_.assign(static_cast<size_t>(options_.panel_width) * options_.panel_height, 0xFF000000u);
  panel_rgba_.clear();
  panel_serial_ = 0;
  panel_changed_.clear();
  if (renderer_ && !panel_pixels_.empty())
    panel_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                       options_.panel_width, options_.panel_height);
  panel_changed_.push_back({0, 0, options_.panel_width, options_.panel_height});
  UploadPanel();
  // A black frame drawn the whole way while hidden: the first frames of the
  // show find everything they need made already.
  UploadRows(0, kFrameHeight);
  frame_new_ = true;
  surface_stale_ = true;
  shown_ = false;
}

double Window::ShowAspect() const { return options_.square_pixels ? 320.0 / 200.0 : 4.0 / 3.0; }

double Window::Aspect() const {
  const bool panel = panel_shown_ && options_.panel_width > 0 && options_.panel_height > 0;
  return ShowAspect() + (panel ? static_cast<double>(options_.panel_width) / options_.panel_height : 0);
}

int Window::FittingScale() {
  int scale = std::clamp(options_.scale, 1, 10);
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return scale;
  int unit_h = options_.square_pixels ? 200 : 240;
  const double unit_w = unit_h * Aspect();  // 320 without the panel
  int fits = std::max(1, std::min(static_cast<int>(usable.w / unit_w), usable.h / unit_h));
  if (scale > fits) {
    Notice("--scale " + std::to_string(scale) + " does not fit the screen's " + std::to_string(usable.w) + "x" +
           std::to_string(usable.h) + "; using --scale " + std::to_string(fits) + " (" +
           std::to_string(std::lround(unit_w * fits)) + "x" + std::to_string(unit_h * fits) + ")");
    scale = fits;
  }
  options_.scale = scale;
  return scale;
}

bool Window::MakeWindow(std::string* error) {
  int scale = FittingScale();
  int h = (options_.square_pixels ? 200 : 240) * scale;
  int w = static_cast<int>(std::lround(h * Aspect()));  // 320 * scale without the panel
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow("orb", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (!window_ && error) *error = SDL_GetError();
  if (window_) UpdateTitle();
  if (window_) SetWindowIcon(window_);
  return window_ != nullptr;
}

bool Window::RendersOnTheCpu() const {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer_, &info) != 0) return false;
  std::string name = info.name ? info.name : "";
  return name.rfind("opengl", 0) == 0 && SoftwareOpenGl();
}

bool Window::SurfaceUsable() const {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return false;
  Uint32 f = surface->format->format;
  return f == SDL_PIXELFORMAT_RGB888 || f == SDL_PIXELFORMAT_ARGB8888;
}

void Window::Close() {
  if (panel_texture_) SDL_DestroyTexture(panel_texture_);
  panel_texture_ = nullptr;
  if (sharp_) SDL_DestroyTexture(sharp_);
  if (frame_) SDL_DestroyTexture(frame_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  sharp_ = nullptr;
  frame_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  sharp_w_ = sharp_h_ = 0;
  surface_ = nullptr;
  surface_stale_ = true;
}

void Window::Present(const viewer::Picture& picture, int64_t retrace, const PanelPicture* panel) {
  if (!window_) return;
  ++counts_.frames;
  PixelBox changed = TakeFrame(picture);
  if (panel && panel_shown_) TakePanel(*panel);
  presented_retrace_ = retrace;
  bool first = !shown_;
  if (first) {
    SDL_ShowWindow(window_);
    shown_ = true;
  }
  if (!changed.Empty() || !panel_changed_.empty()) {
    ++counts_.uploads;
    Draw(changed);
  } else if (first) {
    Redraw();
  }
}

void Window::PresentPanel(const PanelPicture& panel) {
  if (!window_ || !panel_shown_) return;
  TakePanel(panel);
  if (!shown_ || panel_changed_.empty()) return;
  if (on_surface_) {
    DrawSurface(PixelBox{}, nullptr);
  } else if (renderer_) {
    UploadPanel();
    RenderFrame();
  }
}

void Window::TakePanel(const PanelPicture& panel) {
  const int pw = options_.panel_width, ph = options_.panel_height;
  if (panel_pixels_.empty() || !panel.rgba || (panel_serial_ != 0 && panel.serial == panel_serial_)) return;
  // After a picture missed, or the first since the panel was shown, all of
  // it is looked at.
  std::vector<PixelBox> look = panel.changed;
  if (panel_serial_ == 0 || panel.serial != panel_serial_ + 1) look = {PixelBox{0, 0, pw, ph}};
  panel_serial_ = panel.serial;
  panel_rgba_.resize(panel_pixels_.size() * 4);
  for (PixelBox b : look) {
    b = {std::max(b.x0, 0), std::max(b.y0, 0), std::min(b.x1, pw), std::min(b.y1, ph)};
    if (b.Empty()) continue;
    // Each row compared with the one on screen as it was given: the box
    // around the pixels that differ, converted to the window's.
    PixelBox made{b.x1, b.y1, b.x0, b.y0};
    const size_t n = static_cast<size_t>(b.x1 - b.x0) * 4;
    for (int y = b.y0; y < b.y1; ++y) {
      const size_t at = (static_cast<size_t>(y) * pw + static_cast<size_t>(b.x0)) * 4;
      const uint8_t* in = panel.rgba + at;
      uint8_t* was = &panel_rgba_[at];
      if (std::memcmp(in, was, n) == 0) continue;
      size_t first = 0, end = n / 4;
      while (std::memcmp(in + first * 4, was + first * 4, 4) == 0) ++first;
      while (std::memcmp(in + (end - 1) * 4, was + (end - 1) * 4, 4) == 0) --end;
      std::memcpy(was + first * 4, in + first * 4, (end - first) * 4);
      uint32_t* out = &panel_pixels_[at / 4];
      for (size_t i = first; i < end; ++i)
        out[i] = 0xFF000000u | uint32_t{in[4 * i]} << 16 | uint32_t{in[4 * i + 1]} << 8 | in[4 * i + 2];
      made = {std::min(made.x0, b.x0 + static_cast<int>(first)), std::min(made.y0, y),
              std::max(made.x1, b.x0 + static_cast<int>(end)), y + 1};
    }
    if (!made.Empty()) panel_changed_.push_back(made);
  }
}

// The panel's parts that changed into its texture.
void Window::UploadPanel() {
  if (panel_texture_) {
    const int pw = options_.panel_width;
    for (const PixelBox& b : panel_changed_) {
      const SDL_Rect r{b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
      SDL_UpdateTexture(panel_texture_, &r, &panel_pixels_[static_cast<size_t>(b.y0) * pw + static_cast<size_t>(b.x0)],
                        pw * static_cast<int>(sizeof(uint32_t)));
    }
  }
  panel_changed_.clear();
}

void Window::ShowPanel(bool shown) {
  if (shown == panel_shown_ || options_.panel_width <= 0 || options_.panel_height <= 0) return;
  panel_shown_ = shown;
  options_.panel_shown = shown;
  // Black until a picture of it comes.
  std::fill(panel_pixels_.begin(), panel_pixels_.end(), 0xFF000000u);
  panel_rgba_.clear();
  panel_serial_ = 0;
  panel_changed_.assign(1, PixelBox{0, 0, options_.panel_width, options_.panel_height});
  UploadPanel();
  if (!window_) return;
  ResizeForPanel();
  surface_stale_ = true;
  if (shown_) Redraw();
}

void Window::ResizeForPanel() {
  // Fullscreen, or maximized, the window keeps its size: the show and the
  // panel take the box that fits.
  if (SDL_GetWindowFlags(window_) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  if (!panel_shown_) {
    // Back to the size it had, unless it was resized meanwhile.
    if (w == wide_w_ && h == wide_h_ && narrow_w_ > 0) {
      SDL_SetWindowSize(window_, narrow_w_, narrow_h_);
    } else {
      SDL_SetWindowSize(window_, static_cast<int>(std::lround(h * ShowAspect())), h);
    }
    return;
  }
  narrow_w_ = w;
  narrow_h_ = h;
  // Wider at the same height; lower where the screen is not wide enough.
  int nw = static_cast<int>(std::lround(h * Aspect())), nh = h;
  SDL_Rect usable{};
  const bool bounds = SDL_GetDisplayUsableBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &usable) == 0 &&
                      usable.w > 0 && usable.h > 0;
  if (bounds && nw > usable.w) {
    nw = usable.w;
    nh = static_cast<int>(std::lround(nw / Aspect()));
  }
  wide_w_ = nw;
  wide_h_ = nh;
  SDL_SetWindowSize(window_, nw, nh);
  // Widened to the right: moved left as far as it must to stay on the screen.
  int x = 0, y = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  if (bounds && x + nw > usable.x + usable.w)
    SDL_SetWindowPosition(window_, std::max(usable.x, usable.x + usable.w - nw), y);
}

PixelBox Window::TakeFrame(const viewer::Picture& picture) {
  const PixelBox whole{0, 0, kFrameWidth, kFrameHeight};
  const bool again = !frame_new_ && picture.Serial() == presented_serial_;
  presented_serial_ = picture.Serial();
  if (again) return PixelBox{};
  const uint8_t* memory = picture.Pixels();
  PixelBox changed = whole;
  if (frame_new_) {
    frame_dac_ = picture.Dac();
    MakeColours(picture.PaletteColours(), nullptr);
  } else if (picture.Dac() != frame_dac_) {
    // A new palette changes the pixels of the colours it changed.
    frame_dac_ = picture.Dac();
    Recoloured recoloured{};
    MakeColours(picture.PaletteColours(), &recoloured);
    changed = ChangedPixels(frame_pixels_.data(), memory, kFrameWidth, kFrameHeight, &recoloured);
  } else {
    changed = ChangedPixels(frame_pixels_.data(), memory, kFrameWidth, kFrameHeight);
  }
  frame_new_ = false;
  if (!changed.Empty()) {
    const size_t from = static_cast<size_t>(changed.y0) * kFrameWidth;
    const size_t to = static_cast<size_t>(changed.y1) * kFrameWidth;
    std::copy(memory + from, memory + to, frame_pixels_.begin() + static_cast<std::ptrdiff_t>(from));
  }
  return changed;
}

// The window's pixels of the picture's colours; with `recoloured`, which of
// them changed.
void Window::MakeColours(const viewer::Colours& colours, Recoloured* recoloured) {
  for (size_t i = 0; i < colours_.size(); ++i) {
    const uint32_t c = 0xFF000000u | (uint32_t{colours[i][0]} << 16) | (uint32_t{colours[i][1]} << 8) | colours[i][2];
    if (recoloured) (*recoloured)[i] = c != colours_[i];
    colours_[i] = c;
  }
}

void Window::Draw(const PixelBox& changed) {
  if (on_surface_) {
    DrawSurface(changed, &counts_);
    return;
  }
  UploadRows(changed.y0, changed.y1);
  UploadPanel();
  counts_.pixels += static_cast<int64_t>(changed.y1 - changed.y0) * kFrameWidth;
  counts_.window_pixels += static_cast<int64_t>(kFrameWidth) * kFrameHeight;
  RenderFrame();
}

// Rows first .. end - 1 of the frame into its texture, converted as they
// are written there.
void Window::UploadRows(int first, int end) {
  if (!frame_ || end <= first) return;
  SDL_Rect rows{0, first, kFrameWidth, end - first};
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(frame_, &rows, &pixels, &pitch) != 0) return;
  for (int y = first; y < end; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(y - first) * pitch);
    const uint8_t* in = &frame_pixels_[static_cast<size_t>(y) * kFrameWidth];
    for (int x = 0; x < kFrameWidth; ++x) out[x] = colours_[in[x]];
  }
  SDL_UnlockTexture(frame_);
}

SDL_Rect Window::ImageRect(int ow, int oh, SDL_Rect* panel) const {
  const int pw = options_.panel_width, ph = options_.panel_height;
  int x = 0, y = 0, show_w = ow, h = oh;
  PixelBox room{};
  if (panel_shown_ && pw > 0 && ph > 0) {
    // The largest box of the show's shape and the panel's room beside it
    // that fits, centred: the show on its left, the panel's room the rest.
    int bw = ow, bh = static_cast<int>(std::lround(ow / Aspect()));
    if (bh > oh) {
      bh = oh;
      bw = std::min(ow, static_cast<int>(std::lround(oh * Aspect())));
    }
    x = (ow - bw) / 2;
    y = (oh - bh) / 2;
    h = bh;
    show_w = std::min(bw, static_cast<int>(std::lround(bh * ShowAspect())));
    room = {x + show_w, y, x + bw, y + bh};
  }
  if (panel) {
    const PixelBox p = PanelBox(room.x1 - room.x0, room.y1 - room.y0, pw, ph);
    *panel = p.Empty() ? SDL_Rect{} : SDL_Rect{room.x0 + p.x0, room.y0 + p.y0, p.x1 - p.x0, p.y1 - p.y0};
  }
  const PixelBox box = PictureBox(show_w, h, options_.square_pixels, options_.scale_mode);
  return {x + box.x0, y + box.y0, box.x1 - box.x0, box.y1 - box.y0};
}

void Window::RenderFrame() {
  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(renderer_, &ow, &oh);
  SDL_Rect panel{};
  SDL_Rect dst = ImageRect(ow, oh, &panel);
  // Sharp scaling: blow the frame up by whole pixels first, then smooth
  // only the last fraction of the scale.
  int sw = 320 * std::max(1, (dst.w + 319) / 320);
  int sh = 200 * std::max(1, (dst.h + 199) / 200);
  if (sw != sharp_w_ || sh != sharp_h_) {
    if (sharp_) SDL_DestroyTexture(sharp_);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, sw, sh);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    sharp_w_ = sw;
    sharp_h_ = sh;
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  if (sharp_) {
    SDL_SetRenderTarget(renderer_, sharp_);
    SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, sharp_, nullptr, &dst);
  } else {
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, frame_, nullptr, &dst);
  }
  if (panel_texture_ && panel.w > 0 && panel.h > 0) {
    // By whole pixels at a whole multiple of its size, else smoothed.
    const bool whole = panel.w % options_.panel_width == 0 && panel.h % options_.panel_height == 0;
    SDL_SetTextureScaleMode(panel_texture_, whole ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    SDL_RenderCopy(renderer_, panel_texture_, nullptr, &panel);
  }
  // The indicator over the picture, in the window only.
  DrawIndicator(dst);
  SDL_RenderPresent(renderer_);
}

// The renderer lost its textures: made anew, with the frame on screen.
void Window::RemakeTextures() {
  if (sharp_) SDL_DestroyTexture(sharp_);
  if (frame_) SDL_DestroyTexture(frame_);
  sharp_ = nullptr;
  sharp_w_ = sharp_h_ = 0;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 200);
  UploadRows(0, kFrameHeight);
  if (panel_texture_) {
    SDL_DestroyTexture(panel_texture_);
    panel_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                       options_.panel_width, options_.panel_height);
    panel_changed_.assign(1, PixelBox{0, 0, options_.panel_width, options_.panel_height});
    UploadPanel();
  }
}

void Window::Redraw() {
  if (!on_surface_) {
    RenderFrame();
    return;
  }
  // The surface still holds the frame unless it was made anew: then it is
  // only sent again.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  if (surface_stale_ || surface != surface_) {
    DrawSurface(PixelBox{0, 0, kFrameWidth, kFrameHeight}, nullptr);
  } else {
    SDL_UpdateWindowSurface(window_);
  }
}

void Window::DrawSurface(const PixelBox& changed, PresentCounts* counts) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);  // made anew after a resize
  if (!surface) return;
  const bool whole = surface_stale_ || surface != surface_;
  SDL_Rect panel{};
  SDL_Rect dst = ImageRect(surface->w, surface->h, &panel);
  // The picture is made again where the indicator was and where it goes,
  // and the indicator drawn over it there.
  int unit = 1;
  const int level = IndicatorLevel();
  const SDL_Rect indicator = level > 0 ? IndicatorRect(dst, &unit) : SDL_Rect{};
  PixelBox source = whole ? PixelBox{0, 0, kFrameWidth, kFrameHeight} : changed;
  const SDL_Rect was = indicator_drawn_ > 0
                           ? SDL_Rect{indicator_box_.x0, indicator_box_.y0, indicator_box_.x1 - indicator_box_.x0,
                                      indicator_box_.y1 - indicator_box_.y0}
                           : SDL_Rect{};
  if (!whole && indicator_drawn_ > 0) source = Union(source, IndicatorSource(was, dst));
  if (!whole && level > 0) source = Union(source, IndicatorSource(indicator, dst));
  if (whole) {
    // Black around the image, then the image.
    SDL_Rect bars[4] = {{0, 0, surface->w, dst.y},
                        {0, dst.y + dst.h, surface->w, surface->h - dst.y - dst.h},
                        {0, dst.y, dst.x, dst.h},
                        {dst.x + dst.w, dst.y, surface->w - dst.x - dst.w, dst.h}};
    for (const SDL_Rect& r : bars)
      if (r.w > 0 && r.h > 0) SDL_FillRect(surface, &r, 0);
  }
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  size_t pitch = static_cast<size_t>(surface->pitch) / sizeof(uint32_t);
  auto* base = static_cast<uint32_t*>(surface->pixels) + static_cast<size_t>(dst.y) * pitch + dst.x;
  PixelBox made = scaler_.ScaleIndexed(frame_pixels_.data(), colours_.data(), kFrameWidth, kFrameHeight, source, base,
                                       dst.w, dst.h, pitch);
  if (level > 0) BlendIndicator(surface, indicator, unit);
  std::vector<SDL_Rect> sent;
  DrawPanelSurface(surface, panel, whole, &sent);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  indicator_drawn_ = level;
  indicator_text_drawn_ = indicator_.Text();
  indicator_box_ = {indicator.x, indicator.y, indicator.x + indicator.w, indicator.y + indicator.h};
  surface_ = surface;
  surface_stale_ = false;
  if (counts) {
    counts->pixels += static_cast<int64_t>(made.x1 - made.x0) * (made.y1 - made.y0);
    counts->window_pixels += static_cast<int64_t>(dst.w) * dst.h;
  }
  if (whole) {
    SDL_UpdateWindowSurface(window_);
    return;
  }
  if (!made.Empty()) sent.push_back({dst.x + made.x0, dst.y + made.y0, made.x1 - made.x0, made.y1 - made.y0});
  for (const SDL_Rect& r : {was, indicator})
    if (r.w > 0 && r.h > 0) sent.push_back(r);
  if (!sent.empty()) SDL_UpdateWindowSurfaceRects(window_, sent.data(), static_cast<int>(sent.size()));
}

// The panel's parts that changed (all of it, `whole`) scaled into its rect
// of the surface, and the rects of the window that they took added to `sent`.
void Window::DrawPanelSurface(SDL_Surface* surface, const SDL_Rect& rect, bool whole, std::vector<SDL_Rect>* sent) {
  const int pw = options_.panel_width, ph = options_.panel_height;
  if (rect.w <= 0 || rect.h <= 0 || panel_pixels_.empty()) {
    panel_changed_.clear();
    return;
  }
  if (whole) panel_changed_.assign(1, PixelBox{0, 0, pw, ph});
  const size_t pitch = static_cast<size_t>(surface->pitch) / sizeof(uint32_t);
  auto* base = static_cast<uint32_t*>(surface->pixels) + static_cast<size_t>(rect.y) * pitch + rect.x;
  for (const PixelBox& b : panel_changed_) {
    const PixelBox made = panel_scaler_.ScaleChanged(panel_pixels_.data(), pw, ph, b, base, rect.w, rect.h, pitch);
    if (!made.Empty()) sent->push_back({rect.x + made.x0, rect.y + made.y0, made.x1 - made.x0, made.y1 - made.y0});
  }
  panel_changed_.clear();
}

void Window::ToggleFullscreen() {
  if (!window_) return;
  bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  options_.fullscreen = !full;
  surface_stale_ = true;
}

void Window::SetPart(const char* part) {
  part_ = part ? part : "";
  UpdateTitle();
}

void Window::SetPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  // On screen before the title tells of it.
  Indicate(paused ? "paused" : "play", paused);
  UpdateTitle();
}

void Window::Indicate(const std::string& text, bool held) {
  indicator_.Show(text, SDL_GetTicks(), held);
  Tick();
}

int Window::IndicatorLevel() const { return indicator_.Level(SDL_GetTicks()); }

void Window::Tick() {
  if (!window_ || !shown_) return;
  if (IndicatorLevel() == indicator_drawn_ && indicator_text_drawn_ == indicator_.Text()) return;
  if (on_surface_) {
    DrawSurface(PixelBox{}, nullptr);
  } else if (renderer_) {
    RenderFrame();
  }
}

SDL_Rect Window::IndicatorRect(const SDL_Rect& image, int* unit) const {
  // One of its pixels as large as one of the picture's, or about.
  *unit = std::max(1, image.h / 200);
  int width = 0;
  Indicator::Mask(indicator_.Text(), &width);
  const int pad = 2 * *unit;
  SDL_Rect r{image.x + 4 * *unit, image.y + 4 * *unit, width * *unit + 2 * pad,
             Indicator::kGlyphHeight * *unit + 2 * pad};
  // Within the picture.
  r.w = std::max(0, std::min(r.w, image.x + image.w - r.x));
  r.h = std::max(0, std::min(r.h, image.y + image.h - r.y));
  return r;
}

void Window::DrawIndicator(const SDL_Rect& image) {
  const int level = IndicatorLevel();
  indicator_drawn_ = level;
  indicator_text_drawn_ = indicator_.Text();
  if (level == 0) return;
  int unit = 1, width = 0;
  const SDL_Rect box = IndicatorRect(image, &unit);
  const std::vector<uint8_t> mask = Indicator::Mask(indicator_.Text(), &width);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, static_cast<Uint8>(160 * level / Indicator::kLevels));
  SDL_RenderFillRect(renderer_, &box);
  std::vector<SDL_Rect> lit;
  const int pad = 2 * unit;
  for (int y = 0; y < Indicator::kGlyphHeight; ++y)
    for (int x = 0; x < width; ++x)
      if (mask[static_cast<size_t>(y) * width + x])
        lit.push_back({box.x + pad + x * unit, box.y + pad + y * unit, unit, unit});
  SDL_SetRenderDrawColor(renderer_, 255, 255, 255, static_cast<Uint8>(255 * level / Indicator::kLevels));
  SDL_RenderSetClipRect(renderer_, &box);
  if (!lit.empty()) SDL_RenderFillRects(renderer_, lit.data(), static_cast<int>(lit.size()));
  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
}

PixelBox Window::IndicatorSource(const SDL_Rect& rect, const SDL_Rect& image) const {
  if (rect.w <= 0 || rect.h <= 0 || image.w <= 0 || image.h <= 0) return PixelBox{};
  auto column = [&](int x) { return static_cast<int>(int64_t{x - image.x} * kFrameWidth / image.w); };
  auto row = [&](int y) { return static_cast<int>(int64_t{y - image.y} * kFrameHeight / image.h); };
  // A source pixel more on each side: the blended edges reach that far.
  return {std::clamp(column(rect.x) - 1, 0, kFrameWidth), std::clamp(row(rect.y) - 1, 0, kFrameHeight),
          std::clamp(column(rect.x + rect.w) + 2, 0, kFrameWidth),
          std::clamp(row(rect.y + rect.h) + 2, 0, kFrameHeight)};
}

void Window::BlendIndicator(SDL_Surface* surface, const SDL_Rect& rect, int unit) {
  const int level = IndicatorLevel();
  int width = 0;
  const std::vector<uint8_t> mask = Indicator::Mask(indicator_.Text(), &width);
  const uint32_t shade = 160u * level / Indicator::kLevels, ink = 255u * level / Indicator::kLevels;
  const int pad = 2 * unit;
  const size_t pitch = static_cast<size_t>(surface->pitch) / sizeof(uint32_t);
  for (int y = std::max(0, rect.y); y < std::min(surface->h, rect.y + rect.h); ++y) {
    auto* line = static_cast<uint32_t*>(surface->pixels) + static_cast<size_t>(y) * pitch;
    const int my = (y - rect.y - pad) / unit;
    const bool text_row = y - rect.y >= pad && my < Indicator::kGlyphHeight;
    for (int x = std::max(0, rect.x); x < std::min(surface->w, rect.x + rect.w); ++x) {
      const int mx = (x - rect.x - pad) / unit;
      const bool lit = text_row && x - rect.x >= pad && mx < width && mask[static_cast<size_t>(my) * width + mx];
      const uint32_t keep = 255 - shade, p = line[x];
      uint32_t out = 0xFF000000u;
      for (int shift : {16, 8, 0}) {
        uint32_t c = ((p >> shift) & 0xFF) * keep / 255;
        if (lit) c = (c * (255 - ink) + 255 * ink) / 255;
        out |= c << shift;
      }
      line[x] = out;
    }
  }
}

void Window::UpdateTitle() {
  if (!window_) return;
  std::string title = "orb";
  if (!part_.empty()) title += " - " + part_;
  if (paused_) title += " (paused)";
  SDL_SetWindowTitle(window_, title.c_str());
}

const viewer::Picture& Window::FrameOnScreen() const {
  if (!on_screen_) on_screen_ = std::make_unique<viewer::Picture>();
  on_screen_->Take(frame_pixels_.data(), frame_dac_);
  return *on_screen_;
}

// The frame on screen, not the VGA's memory: between two retraces the show
// may be halfway through drawing the next one, and the viewer sees the
// last. 320 x 200 as the VGA makes it, without the window's scaling, like
// the frames of --frames.
void Window::Screenshot() {
  std::string error;
  const uint8_t* rgb = FrameOnScreen().Rgb();
  std::string path = WriteScreenshot(".", rgb, kFrameWidth, kFrameHeight, &error);
  std::string which = presented_retrace_ >= 0 ? " (retrace " + std::to_string(presented_retrace_) + ")" : "";
  Notice(path.empty() ? "screenshot: " + error : "wrote " + PrintableName(path) + which);
  if (path.empty()) return;
  std::string big = WriteAspectShot(path, rgb, &error);
  Notice(big.empty() ? "screenshot: " + error
                     : "wrote " + PrintableName(big) + " (the same at 1600x1200, as a 4:3 screen shows it)");
}

void Window::Notice(const std::string& text) const {
  if (notice_) {
    notice_(text);
  } else {
    std::fprintf(stderr, "orb: %s\n", text.c_str());
  }
}

namespace {

std::optional<WindowCommand> CommandOfKey(viewer::KeyPress key, bool alt) {
  using viewer::NamedKey;
  if (key.Is(NamedKey::kPageUp)) return WindowCommand::kPreviousPart;
  if (key.Is(NamedKey::kPageDown)) return WindowCommand::kNextPart;
  if (key.Is(NamedKey::kHome)) return WindowCommand::kRestart;
  if (alt && (key.Is('r') || key.Is('R'))) return WindowCommand::kCapture;
  if (key.Is(NamedKey::kF9) || (alt && (key.Is('x') || key.Is('X')))) return WindowCommand::kPanel;
  if (alt) return std::nullopt;
  if (key.Is('+') || key.Is('=')) return WindowCommand::kVolumeUp;
  if (key.Is('-')) return WindowCommand::kVolumeDown;
  if (key.Is('m') || key.Is('M')) return WindowCommand::kMute;
  return std::nullopt;
}

}  // namespace

bool Window::WindowKey(viewer::KeyPress key, bool alt, bool repeat) {
  using viewer::NamedKey;
  if ((alt && key.Is(NamedKey::kEnter)) || key.Is(NamedKey::kF11)) {
    if (!repeat) ToggleFullscreen();
  } else if (key.Is(NamedKey::kPause) || (alt && (key.Is('p') || key.Is('P')))) {
    if (!repeat) SetPaused(!paused_);
  } else if (key.Is(NamedKey::kF12)) {
    if (!repeat) Screenshot();
  } else if (std::optional<WindowCommand> command = CommandOfKey(key, alt)) {
    // A seek or a recording once a press; the volume as the key repeats.
    const bool repeats = *command == WindowCommand::kVolumeUp || *command == WindowCommand::kVolumeDown;
    if (!repeat || repeats) commands_.push_back(*command);
  } else {
    return false;
  }
  return true;
}

bool Window::PumpEvents(platform::KeyboardBuffer& keys) {
  if (!g_video_started) return true;
  SDL_Event ev;
  bool open = true;
  // What the display asks for, done once after all the events: the frame
  // shown again, or the renderer's textures made anew first.
  bool redraw = false, remake = false;
  while (SDL_PollEvent(&ev)) {
    switch (ev.type) {
      case SDL_QUIT:
        open = false;
        break;
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE) open = false;
        if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) surface_stale_ = true;
        if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || ev.window.event == SDL_WINDOWEVENT_EXPOSED)
          redraw = true;
        break;
      case SDL_RENDER_TARGETS_RESET:
        redraw = true;
        break;
      case SDL_RENDER_DEVICE_RESET:
        redraw = remake = true;
        break;
      case SDL_KEYDOWN: {
        // The keypad's plus and minus: the volume too.
        if (ev.key.keysym.scancode == SDL_SCANCODE_KP_PLUS || ev.key.keysym.scancode == SDL_SCANCODE_KP_MINUS) {
          commands_.push_back(ev.key.keysym.scancode == SDL_SCANCODE_KP_PLUS ? WindowCommand::kVolumeUp
                                                                             : WindowCommand::kVolumeDown);
          break;
        }
        const std::optional<viewer::KeyPress> key = KeyOfSdl(ev.key.keysym);
        if (!key || WindowKey(*key, (ev.key.keysym.mod & KMOD_ALT) != 0, ev.key.repeat != 0) || paused_) break;
        const platform::Key bios = viewer::BiosKey(*key);
        if (bios.scan != 0 || bios.ascii != 0) keys.Push(bios);
        break;
      }
      default:
        break;
    }
  }
  if (window_ && redraw) {
    if (remake && renderer_) RemakeTextures();
    ++counts_.redraws;
    Redraw();
  }
  return open;
}

}  // namespace host
