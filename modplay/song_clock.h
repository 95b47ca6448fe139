// Where a song is and when it has ended: a song ends the first time one of
// its rows would be played again, by a jump back or by the wrap at the
// song's length (not by a pattern loop, whose rows are meant to repeat). Built on the player's row hook; the player
// itself plays on for as long as it runs.
#pragma once
#include <bitset>
#include <cstdint>
#include <vector>

#include "modplay/player.h"

namespace modplay {

// The most rows a song plays: 128 x 64 rows, each up to 16 times over by
// pattern loops. A song of loops that never run out ends there.
constexpr uint32_t kMaxSongRows = 16u * kOrderTableSize * kRowsPerPattern;

struct SongRow {
  uint16_t position;  // song position (OrderTable index)
  uint16_t pattern;
  uint16_t row;
  platform::Time time;  // the instant of its row tick
};

class SongClock {
 public:
  // Watches p's row ticks from now on; with `keep_rows`, every row played
  // before the end is kept in Rows().
  explicit SongClock(Player& p, bool keep_rows = false);
  ~SongClock();
  SongClock(const SongClock&) = delete;
  SongClock& operator=(const SongClock&) = delete;

  // Counts the song afresh from the row begun last, as its first row (a
  // song played again from the row that ended it).
  void RestartFromCurrentRow();
  // Counts the song afresh as one that begins at `position`'s row `row`,
  // the next to begin: the rows before it (of the positions before, and of
  // its own) count as played, so that the song ends where it would go back
  // to them (its wrap, a jump back) as a song played from the start does.
  void RestartAt(uint16_t position, uint16_t row = 0);

  bool Started() const { return started_; }
  bool Ended() const { return ended_; }
  // The row tick of the first row, and of the row that would be repeated.
  platform::Time FirstRowTime() const { return first_time_; }
  platform::Time EndTime() const { return end_time_; }
  // The last row begun (the repeated one after the end).
  const SongRow& Current() const { return current_; }
  const std::vector<SongRow>& Rows() const { return rows_; }

 private:
  void OnRow(uint16_t position, uint16_t row);

  Player& p_;
  bool keep_rows_;
  bool started_ = false;
  bool ended_ = false;
  uint32_t rows_counted_ = 0;
  platform::Time first_time_ = 0;
  platform::Time end_time_ = 0;
  SongRow current_{};
  std::bitset<kOrderTableSize * kRowsPerPattern> visited_;
  std::vector<SongRow> rows_;
};

// Plays the loaded module of `p` (ModStart) in virtual time until its end
// and returns the time from its first row to the end, in seconds. The
// machine should have no card, so that no sound is rendered.
double StepToSongEnd(Player& p);

}  // namespace modplay
