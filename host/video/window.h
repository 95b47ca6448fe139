// The SDL2 window that shows the graphics mode.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/video/frame_change.h"
#include "host/video/frame_stats.h"
#include "host/video/indicator.h"
#include "host/video/sharp_scale.h"
#include "platform/keyboard.h"
#include "viewer/keys.h"
#include "viewer/picture.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Rect;
struct SDL_Surface;

namespace host {

struct WindowOptions {
  int scale = 3;  // window size: 320 * scale wide
  bool fullscreen = false;
  bool square_pixels = false;  // 320 x 200 shown 16:10 instead of 4:3
  ScaleMode scale_mode = ScaleMode::kSharp;
  // A panel beside the show (the x-ray), of this size in its own pixels
  // (0 x 0: none), and whether it is shown from the start.
  int panel_width = 0, panel_height = 0;
  bool panel_shown = false;
};

// The panel's picture, given with a frame while the window shows it:
// panel_width x panel_height pixels of 4 bytes (red, green, blue, 255), the
// parts of it that may have changed since the picture of serial `serial -
// 1`, and its serial (a picture given after another than that one is
// looked at whole).
struct PanelPicture {
  const uint8_t* rgba = nullptr;
  std::vector<PixelBox> changed;
  uint64_t serial = 0;
};

// What the window's own keys ask of the run, which the window does not do
// itself.
enum class WindowCommand : uint8_t {
  kPreviousPart,  // PageUp
  kNextPart,      // PageDown
  kRestart,       // Home
  kVolumeUp,      // + (=, keypad +)
  kVolumeDown,    // - (keypad -)
  kMute,          // m
  kCapture,       // Alt+R: start or stop a recording of what is watched
  kPanel,         // F9, Alt+X: show or hide the panel beside the show (ShowPanel)
};

// True when a display can be reached (SDL's video subsystem starts).
bool DisplayAvailable(std::string* why);

class Window {
 public:
  explicit Window(WindowOptions options) : options_(options), panel_shown_(options.panel_shown) {}
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Makes the window and its renderer ready, hidden: that takes far longer
  // than a frame, so it is done before the frames start.
  bool Open(std::string* error);
  void Close();
  bool IsOpen() const { return window_ != nullptr; }
  bool IsShown() const { return window_ != nullptr && shown_; }
  // Shows the picture (the first one also shows the window). A picture
  // equal to the one shown is left as it is on screen (one with its serial
  // is not even looked at); of another, only the part that changed is
  // converted, scaled and sent. `retrace` names the picture in the
  // screenshot's notice.
  void Present(const viewer::Picture& picture, int64_t retrace = -1, const PanelPicture* panel = nullptr);
  // Shows or hides the panel: the window widened by the panel's room (its
  // shape at the show's height: 16:9 in all for a 4:3 show) or back, or in
  // fullscreen the show and the panel in the largest such box that fits.
  // Shown, it is black until a picture of it is given, with a frame or
  // alone (PresentPanel: during a pause).
  void ShowPanel(bool shown);
  bool PanelShown() const { return panel_shown_; }
  void PresentPanel(const PanelPicture& panel);
  // Handles window events: keys go into the BIOS buffer, except the
  // window's own, which the show never sees: Alt+Enter and F11 toggle
  // fullscreen, Pause and Alt+P pause and resume, F12 writes a screenshot,
  // and those of WindowCommand are kept for TakeCommands. While paused, the
  // other keys are dropped. False once the user has closed the window.
  bool PumpEvents(platform::KeyboardBuffer& keys);
  // The commands of the keys pressed since the last call, in order.
  std::vector<WindowCommand> TakeCommands() { return std::exchange(commands_, {}); }
  // A short message over the picture's corner, on the window only (see
  // Indicator); a held one stays until the next.
  void Indicate(const std::string& text, bool held = false);
  // The indicator drawn again as it fades: called often (each wait).
  void Tick();
  // Pause or resume from the caller, told on the indicator and the title.
  void SetPaused(bool paused);
  // The pause ended by a seek, told by nothing: the seek's own indicator
  // stays, and the title changes once, when SetPart names where it went.
  void EndPauseForSeek() { paused_ = false; }
  void ToggleFullscreen();
  // Whether the Pause key holds the show: the caller stops the machine and
  // its sound until it is pressed again (the window goes on redrawing).
  bool Paused() const { return paused_; }
  // The part on screen, for the title: "orb - PART", "orb" with none.
  void SetPart(const char* part);
  // Where the window's messages to the user go (a screenshot written, a
  // scale too large for the screen); one line each, without "orb: ".
  void SetNotice(std::function<void(const std::string&)> notice) { notice_ = std::move(notice); }
  // The frame on screen, 320 x 200, as the picture it was taken from.
  const viewer::Picture& FrameOnScreen() const;
  // How the last opening draws its frames ("SDL's opengl renderer", ...).
  const std::string& Drawing() const { return drawing_; }
  // Since the window was made, over every opening.
  const PresentCounts& Counts() const { return counts_; }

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
  // Where the picture, and the panel when it is shown, go in an output of
  // that size (the panel's rect empty when it is not).
  SDL_Rect ImageRect(int output_w, int output_h, SDL_Rect* panel = nullptr) const;
  // The panel's picture taken as the one on screen; the parts that differ
  // from the one before, made in panel_changed_.
  void TakePanel(const PanelPicture& panel);
  void UploadPanel();
  void DrawPanelSurface(SDL_Surface* surface, const SDL_Rect& rect, bool whole, std::vector<SDL_Rect>* sent);
  // The window's size for the panel shown or not, from its size now.
  void ResizeForPanel();
  // The show's shape (4:3, or 16:10 with square pixels), and with the
  // panel shown, the show's and the panel's beside it.
  double ShowAspect() const;
  double Aspect() const;
  // The picture taken as the frame on screen; the part that differs from
  // the one before (all of it after MakeFrame).
  PixelBox TakeFrame(const viewer::Picture& picture);
  void MakeColours(const viewer::Colours& colours, Recoloured* recoloured);
  // The frame's pixels in `changed` to the display.
  void Draw(const PixelBox& changed);
  // The pixels made count in `counts` when given (not for a redraw).
  void DrawSurface(const PixelBox& changed, PresentCounts* counts);
  void UploadRows(int first, int end);
  void RenderFrame();
  // The frame on screen shown again, when the display lost it or it must
  // be placed anew.
  void Redraw();
  void RemakeTextures();
  // The scale reduced to the largest window that fits the screen's usable
  // area, with a notice.
  int FittingScale();
  // The window's own keys; false for a key of the show's.
  bool WindowKey(viewer::KeyPress key, bool alt, bool repeat);
  // The indicator: where it goes over the picture at `image`, and its
  // strength now.
  SDL_Rect IndicatorRect(const SDL_Rect& image, int* unit) const;
  int IndicatorLevel() const;
  void DrawIndicator(const SDL_Rect& image);
  // On the surface: the source pixels under `rect` (the window's), and the
  // indicator blended over the picture there.
  PixelBox IndicatorSource(const SDL_Rect& rect, const SDL_Rect& image) const;
  void BlendIndicator(SDL_Surface* surface, const SDL_Rect& rect, int unit);
  void UpdateTitle();
  void Screenshot();
  void Notice(const std::string& text) const;
  WindowOptions options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* frame_ = nullptr;  // 320 x 200, the VGA image
  SDL_Texture* sharp_ = nullptr;  // integer multiple of the frame
  int sharp_w_ = 0, sharp_h_ = 0;
  // The frame on screen: the picture's memory and DAC as they were, and
  // the DAC's colours as the window's pixels; the serial of the picture
  // presented last.
  std::vector<uint8_t> frame_pixels_;
  std::array<uint8_t, viewer::kDacBytes> frame_dac_{};
  std::array<uint32_t, 256> colours_{};
  uint64_t presented_serial_ = 0;
  // FrameOnScreen's picture, taken when asked for.
  mutable std::unique_ptr<viewer::Picture> on_screen_;
  bool frame_new_ = true;           // made since the last Present: the next is drawn whole
  bool surface_stale_ = true;       // the window's surface may not hold the frame (made anew, resized)
  SDL_Surface* surface_ = nullptr;  // the surface last drawn on
  PresentCounts counts_;
  bool shown_ = false;
  bool on_surface_ = false;  // drawn by scaler_ onto the window's surface, without a renderer
  bool paused_ = false;
  std::vector<WindowCommand> commands_;
  Indicator indicator_;
  int indicator_drawn_ = 0;           // the strength it was drawn at last
  std::string indicator_text_drawn_;  // and its text
  PixelBox indicator_box_;            // and where, on the surface (window pixels)
  int64_t presented_retrace_ = -1;    // of the frame on screen
  std::string part_;
  std::function<void(const std::string&)> notice_;
  std::string drawing_;
  SharpScaler scaler_;
  // The panel: shown, its picture on screen (the window's pixels), the
  // parts of it to draw, and its texture or its scaler.
  bool panel_shown_ = false;
  std::vector<uint32_t> panel_pixels_;
  std::vector<uint8_t> panel_rgba_;  // and as it was given
  std::vector<PixelBox> panel_changed_;
  bool panel_whole_ = true;    // the next draw draws all of it
  uint64_t panel_serial_ = 0;  // of the picture taken last; 0: none since it was shown
  SDL_Texture* panel_texture_ = nullptr;
  SharpScaler panel_scaler_;
  int narrow_w_ = 0, narrow_h_ = 0;  // the window's size before the panel widened it
  int wide_w_ = 0, wide_h_ = 0;      // and the size it widened it to
};

}  // namespace host
