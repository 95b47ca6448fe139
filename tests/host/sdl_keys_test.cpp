// SDL's key presses as the viewer's keys: by the key's place for the keys
// without a character, by its key code (the layout's) for the others.
#include "host/video/sdl_keys.h"

#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include <optional>

namespace {

using viewer::KeyPress;
using viewer::NamedKey;

// Feeds hand-made SDL key events to host::KeyOfSdl and compares the viewer's key that comes back.
// Sym builds an event from the key's place, its key code and the modifiers held, and a single
// table pairs such events with the expected result. No window or SDL start-up is needed, since the
// events are plain structs.
SDL_Keysym Sym(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  SDL_Keysym k{};
  k.scancode = scancode;
  k.sym = sym;
  k.mod = mod;
  return k;
}

TEST(SdlKeys, NamedKeysByTheirPlaceCharactersByTheLayout) {
  struct Case {
    const char* name;
    SDL_Keysym key;
    // nullopt stands for a press that is no key of the viewer's; it equals only another nullopt,
    // so a wrongly accepted key fails.
    std::optional<KeyPress> want;
  };
  // Space, Tab, Enter, Backspace and Escape have key codes within ASCII too, yet come out as named
  // keys, not typed ones. Alt leaves the result as it is: Alt+Enter equals plain Enter, and Alt+p
  // a plain p. In SDL the codes of Shift, F13 and the keypad's 5 are the scancode with bit 30 set,
  // far outside ASCII, so the keypad's 5 does not type '5'; 0xE4 is 228, just past the limit of
  // 127.
  const Case cases[] = {
      {"Up", Sym(SDL_SCANCODE_UP, SDLK_UP), KeyPress::Named(NamedKey::kUp)},
      {"Down", Sym(SDL_SCANCODE_DOWN, SDLK_DOWN), KeyPress::Named(NamedKey::kDown)},
      {"Left", Sym(SDL_SCANCODE_LEFT, SDLK_LEFT), KeyPress::Named(NamedKey::kLeft)},
      {"Right", Sym(SDL_SCANCODE_RIGHT, SDLK_RIGHT), KeyPress::Named(NamedKey::kRight)},
      {"Home", Sym(SDL_SCANCODE_HOME, SDLK_HOME), KeyPress::Named(NamedKey::kHome)},
      {"End", Sym(SDL_SCANCODE_END, SDLK_END), KeyPress::Named(NamedKey::kEnd)},
      {"Page Up", Sym(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP), KeyPress::Named(NamedKey::kPageUp)},
      {"Page Down", Sym(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN), KeyPress::Named(NamedKey::kPageDown)},
      {"Insert", Sym(SDL_SCANCODE_INSERT, SDLK_INSERT), KeyPress::Named(NamedKey::kInsert)},
      // Its key code is 127, which is no character here.
      {"Delete", Sym(SDL_SCANCODE_DELETE, SDLK_DELETE), KeyPress::Named(NamedKey::kDelete)},
      {"Enter", Sym(SDL_SCANCODE_RETURN, SDLK_RETURN), KeyPress::Named(NamedKey::kEnter)},
      {"the keypad's Enter", Sym(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER), KeyPress::Named(NamedKey::kEnter)},
      {"Alt+Enter", Sym(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT), KeyPress::Named(NamedKey::kEnter)},
      {"Escape", Sym(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), KeyPress::Named(NamedKey::kEscape)},
      {"Pause", Sym(SDL_SCANCODE_PAUSE, SDLK_PAUSE), KeyPress::Named(NamedKey::kPause)},
      {"F1", Sym(SDL_SCANCODE_F1, SDLK_F1), KeyPress::Named(NamedKey::kF1)},
      {"F10", Sym(SDL_SCANCODE_F10, SDLK_F10), KeyPress::Named(NamedKey::kF10)},
      {"F11", Sym(SDL_SCANCODE_F11, SDLK_F11), KeyPress::Named(NamedKey::kF11)},
      {"F12", Sym(SDL_SCANCODE_F12, SDLK_F12), KeyPress::Named(NamedKey::kF12)},
      {"space", Sym(SDL_SCANCODE_SPACE, SDLK_SPACE), KeyPress::Named(NamedKey::kSpace)},
      {"Tab", Sym(SDL_SCANCODE_TAB, SDLK_TAB), KeyPress::Named(NamedKey::kTab)},
      {"Backspace", Sym(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), KeyPress::Named(NamedKey::kBackspace)},
      {"y", Sym(SDL_SCANCODE_Y, SDLK_y), KeyPress::Typed('y')},
      {"Shift+y", Sym(SDL_SCANCODE_Y, SDLK_y, KMOD_LSHIFT), KeyPress::Typed('Y')},
      {"Alt+p", Sym(SDL_SCANCODE_P, SDLK_p, KMOD_RALT), KeyPress::Typed('p')},
      // The layout's character: z where a US keyboard has y.
      {"z on a German keyboard", Sym(SDL_SCANCODE_Y, SDLK_z), KeyPress::Typed('z')},
      // Shift changes letters only: the key code of Shift+1 is still 1.
      {"Shift+1", Sym(SDL_SCANCODE_1, SDLK_1, KMOD_RSHIFT), KeyPress::Typed('1')},
      {"Left Shift", Sym(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT), std::nullopt},
      {"the keypad's 5", Sym(SDL_SCANCODE_KP_5, SDLK_KP_5), std::nullopt},
      {"F13", Sym(SDL_SCANCODE_F13, SDLK_F13), std::nullopt},
      {"a key code beyond ASCII", Sym(SDL_SCANCODE_APOSTROPHE, 0xE4), std::nullopt},
  };
  // EXPECT rather than ASSERT, so one wrong key doesn't hide the others; the name tells which row
  // failed.
  for (const Case& c : cases) EXPECT_EQ(host::KeyOfSdl(c.key), c.want) << c.name;
}

}  // namespace
