// Moving a playing song to another position, as the listener's keys and
// --start do.
#pragma once
#include <cstdint>

#include "modplay/player.h"

namespace apps {

// Stops the card's voices and has the player begin `position`'s first row
// at its next tick, as a position jump does (speed and tempo go on as they
// were). A row whose notes are waiting for the voice phase starts none.
void SeekToPosition(modplay::Player& p, uint16_t position);

}  // namespace apps
