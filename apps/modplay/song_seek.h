// Moving a playing song to another place, as the listener's keys, --start
// and --start-time do: to a song position, or to the row playing some
// seconds into the song.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modplay/player.h"

namespace apps {

// Stops the card's voices and has the player begin `position`'s first row
// at its next tick, as a position jump does (speed and tempo go on as they
// were). A row whose notes are waiting for the voice phase starts none.
void SeekToPosition(modplay::Player& p, uint16_t position);

// A row of a song as a silent pass played it: where it is, when it began
// and the speed and tempo it began with.
struct MappedRow {
  uint16_t position = 0;
  uint16_t row = 0;
  double seconds = 0;  // from the first row of the pass
  uint16_t speed = 0;
  uint32_t tempo_step = 0;
  uint8_t bpm = 0;
};

// The rows of a song in the order they are played, from a position to the
// song's end; empty when the song could not be played through again
// (standard input).
struct SongMap {
  std::vector<MappedRow> rows;
  double duration = 0;  // seconds from the first row to the end
  bool Known() const { return !rows.empty(); }
  // The row playing `seconds` into the song: the last begun by then, the
  // first before the song, the last after it. Known() maps only.
  const MappedRow& RowAt(double seconds) const;
  // The first row played of `position`; null when the song never plays it.
  const MappedRow* FirstOf(uint16_t position) const;
};

// Plays the loaded module of `p` from `start` to its end without sound
// (its machine has no card) and maps its rows.
SongMap MapSong(modplay::Player& p, uint16_t start);

// As SeekToPosition, to the row `r` of a map of the song playing, with the
// speed and tempo it began with there.
void SeekToRow(modplay::Player& p, const MappedRow& r);

}  // namespace apps
