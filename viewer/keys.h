// The keys a viewer presses, in the words every front end shares: a key
// with a name (Escape, the arrows, the function keys ...) or a character
// typed. Each front end turns its own events into these (the window SDL's
// keys, the terminal its bytes, the page KeyboardEvent.key), and the BIOS
// keys the show is given come from one table here.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/keyboard.h"

namespace viewer {

enum class NamedKey : uint8_t {
  kEscape,
  kEnter,
  kSpace,
  kBackspace,
  kTab,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kPause,
};
constexpr int kNamedKeyCount = static_cast<int>(NamedKey::kPause) + 1;

// The function key Fn, n from 1 to 12.
constexpr NamedKey FunctionKey(int n) { return static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + n - 1); }

// A key pressed: a named key, or a character typed (a byte, as the
// keyboard's layout and Shift made it).
class KeyPress {
 public:
  static constexpr KeyPress Named(NamedKey key) { return KeyPress(key, 0); }
  // The characters of the named keys are those keys: space, '\r' and '\n'
  // (Enter), 27 (Escape), '\t' (Tab) and 8 (Backspace). Every other byte is
  // itself, 127 too (what terminals send for Backspace, given to the show
  // as they send it).
  static constexpr KeyPress Typed(uint8_t character) {
    switch (character) {
      case ' ':
        return Named(NamedKey::kSpace);
      case '\r':
      case '\n':
        return Named(NamedKey::kEnter);
      case 27:
        return Named(NamedKey::kEscape);
      case '\t':
        return Named(NamedKey::kTab);
      case 8:
        return Named(NamedKey::kBackspace);
      default:
        return KeyPress(std::nullopt, character);
    }
  }

  bool IsNamed() const { return named_.has_value(); }
  bool Is(NamedKey key) const { return named_ == key; }
  bool Is(char character) const { return !named_ && character_ == static_cast<uint8_t>(character); }
  // The name of a named key; the character of another.
  NamedKey Name() const { return *named_; }
  uint8_t Character() const { return character_; }
  bool operator==(const KeyPress&) const = default;

 private:
  constexpr KeyPress(std::optional<NamedKey> named, uint8_t character) : named_(named), character_(character) {}
  std::optional<NamedKey> named_;
  uint8_t character_;
};

// The key the BIOS puts in its buffer: characters as a US keyboard types
// them (platform::KeyForCharacter). F11, F12 and Pause have none ({0, 0}):
// the BIOS function that the show reads keys with knows only the ten
// function keys of the first keyboards, and Pause holds the machine in the
// BIOS itself.
platform::Key BiosKey(KeyPress key);

// KeyboardEvent.key of the browser's page: the named keys by their DOM
// names ("Enter", "Escape", "ArrowUp", " ", "F5", ...) and a character of
// ASCII as itself; nullopt for anything else (a modifier, "Unidentified",
// a character beyond ASCII).
std::optional<KeyPress> KeyOfDomName(std::string_view name);
// The DOM name of a named key (" " for Space).
std::string_view DomName(NamedKey key);

}  // namespace viewer
