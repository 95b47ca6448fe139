// SDL's key presses as the keys a viewer presses (viewer/keys.h).
#pragma once
#include <SDL_keyboard.h>

#include <optional>

#include "viewer/keys.h"

namespace host {

// The named key of the key's place on the keyboard (its scancode: the
// arrows, the editing keys, Enter and the keypad's Enter, Escape, F1 to F12,
// Pause), or else the character of its key code under the keyboard's
// layout (a letter in capitals with Shift); nullopt for a key that is
// neither (a modifier, the keypad's other keys, a key code beyond ASCII).
std::optional<viewer::KeyPress> KeyOfSdl(const SDL_Keysym& key);

}  // namespace host
