// The window's short messages over the picture (paused, a part sought, the
// volume): a line of text in a small font of its own on a dark box, shown
// for a moment and then fading. It is drawn on the window only, after the
// picture: never into the picture that screenshots, frames and recordings
// are made of.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

class Indicator {
 public:
  static constexpr uint32_t kShownMs = 1500;  // at full strength
  static constexpr uint32_t kFadeMs = 500;    // then fading to nothing
  static constexpr int kLevels = 16;          // the strengths it is drawn at
  static constexpr int kGlyphWidth = 5, kGlyphHeight = 7;

  // `text` from `now_ms` on (lower case shown as upper case; characters the
  // font lacks as blanks); a held one stays at full strength until Release.
  void Show(const std::string& text, uint32_t now_ms, bool held = false);
  void Release(uint32_t now_ms);
  // The strength at `now_ms`: 0 (gone) to kLevels (whole).
  int Level(uint32_t now_ms) const;
  const std::string& Text() const { return text_; }

  // The text's pixels, `*width` x kGlyphHeight, row by row: each character
  // kGlyphWidth columns and a blank one between characters.
  static std::vector<uint8_t> Mask(const std::string& text, int* width);

 private:
  std::string text_;
  uint32_t since_ = 0;
  bool held_ = false;
};

}  // namespace host
