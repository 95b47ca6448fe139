/*
 * Keeps one bit for each position and row, set as the player's RowHook reports the row; meeting a
 * set bit outside a pattern loop, or reaching the row limit, fixes the end time. The player has a
 * single RowHook, so a second clock on it would displace the first.
 */
#include "modplay/song_clock.h"

#include <algorithm>

namespace modplay {

SongClock::SongClock(Player& p, bool keep_rows) : p_(p), keep_rows_(keep_rows) {
  p_.RowHook = [this](uint16_t position, uint16_t row) { OnRow(position, row); };
}

// The hook captures this clock's address, so it must not outlive it.
SongClock::~SongClock() { p_.RowHook = nullptr; }

void SongClock::OnRow(uint16_t position, uint16_t row) {
  platform::Time now = p_.pc.Now();
  uint16_t pos = position & (kOrderTableSize - 1);
  current_ = {position, p_.module.OrderTable[pos], row, now};
  // Current() keeps following the player after the end, because current_ is stored first.
  if (ended_) return;
  if (!started_) {
    started_ = true;
    first_time_ = now;
  }
  // Position 2, row 5 gives key 2 * 64 + 5 = 133.
  size_t key = size_t{pos} * kRowsPerPattern + (row & (kRowsPerPattern - 1));
  // A row that a pattern loop plays again is no end; a loop that never
  // runs out ends the song after kMaxSongRows.
  if ((visited_[key] && !PlayerInPatternLoop(p_)) || rows_counted_ >= kMaxSongRows) {
    ended_ = true;
    end_time_ = now;
    return;
  }
  visited_[key] = true;
  ++rows_counted_;
  if (keep_rows_) rows_.push_back(current_);
}

void SongClock::RestartFromCurrentRow() {
  // OnRow has already run for this row, so it is marked and counted here by hand.
  RestartAt(0);
  started_ = true;
  first_time_ = current_.time;
  size_t pos = current_.position & (kOrderTableSize - 1);
  visited_[pos * kRowsPerPattern + (current_.row & (kRowsPerPattern - 1))] = true;
  rows_counted_ = 1;
  if (keep_rows_) rows_.push_back(current_);
}

void SongClock::RestartAt(uint16_t position, uint16_t row) {
  ended_ = false;
  started_ = false;
  rows_counted_ = 0;
  rows_.clear();
  visited_.reset();
  // Position 1, row 4 marks keys 0 to 67.
  const size_t first = position >= kOrderTableSize
                           ? size_t{kOrderTableSize} * kRowsPerPattern
                           : size_t{position} * kRowsPerPattern + std::min<uint16_t>(row, kRowsPerPattern);
  for (size_t key = 0; key < first; ++key) visited_[key] = true;
}

double StepToSongEnd(Player& p) {
  SongClock clock(p);
  ModStart(p);
  // With nothing playing, no row tick would come to end the loop below.
  if (!p.ModPlaying) return 0;
  // The song ends within kMaxSongRows + 1 rows.
  while (!clock.Ended()) p.pc.Idle();
  ModStop(p);
  return static_cast<double>(clock.EndTime() - clock.FirstRowTime()) / platform::kPicosPerSecond;
}

}  // namespace modplay
