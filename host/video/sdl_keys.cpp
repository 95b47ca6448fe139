/*
 * Translates an SDL key press in three steps, the first match winning: named keys by scancode,
 * then the function keys as a range, then the key code as a character. The order matters because
 * Enter, Escape and Delete also have ASCII key codes and would otherwise come out as typed
 * characters.
 */
#include "host/video/sdl_keys.h"

namespace host {

std::optional<viewer::KeyPress> KeyOfSdl(const SDL_Keysym& key) {
  using viewer::KeyPress;
  using viewer::NamedKey;
  switch (key.scancode) {
    case SDL_SCANCODE_UP:
      return KeyPress::Named(NamedKey::kUp);
    case SDL_SCANCODE_DOWN:
      return KeyPress::Named(NamedKey::kDown);
    case SDL_SCANCODE_LEFT:
      return KeyPress::Named(NamedKey::kLeft);
    case SDL_SCANCODE_RIGHT:
      return KeyPress::Named(NamedKey::kRight);
    case SDL_SCANCODE_HOME:
      return KeyPress::Named(NamedKey::kHome);
    case SDL_SCANCODE_END:
      return KeyPress::Named(NamedKey::kEnd);
    case SDL_SCANCODE_PAGEUP:
      return KeyPress::Named(NamedKey::kPageUp);
    case SDL_SCANCODE_PAGEDOWN:
      return KeyPress::Named(NamedKey::kPageDown);
    case SDL_SCANCODE_INSERT:
      return KeyPress::Named(NamedKey::kInsert);
    case SDL_SCANCODE_DELETE:
      return KeyPress::Named(NamedKey::kDelete);
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      return KeyPress::Named(NamedKey::kEnter);
    case SDL_SCANCODE_ESCAPE:
      return KeyPress::Named(NamedKey::kEscape);
    case SDL_SCANCODE_PAUSE:
      return KeyPress::Named(NamedKey::kPause);
    default:
      break;
  }
  // These twelve scancodes are consecutive, so F1 gives 1 and F12 gives 12.
  if (key.scancode >= SDL_SCANCODE_F1 && key.scancode <= SDL_SCANCODE_F12)
    return KeyPress::Named(viewer::FunctionKey(key.scancode - SDL_SCANCODE_F1 + 1));
  if (key.sym > 0 && key.sym < 128) {
    auto c = static_cast<uint8_t>(key.sym);
    // SDL's key code ignores modifiers, so Shift is applied here, to letters only: Shift with 1
    // still gives 1.
    if ((key.mod & KMOD_SHIFT) != 0 && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    return KeyPress::Typed(c);
  }
  return std::nullopt;
}

}  // namespace host
