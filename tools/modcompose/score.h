// The score of the show's music: a plain text file of instrument definitions,
// tracks (short runs of note cells for one channel), patterns made of tracks
// and an order list. ParseScore turns it into the cells of a 4-channel module.
//
// Syntax (one statement per line; a word that begins with '#' starts a comment):
//
//   title TEXT                      song title, at most 20 characters
//   restart N                       song position the song wraps to
//   order N N N ...                 song positions: pattern numbers (repeatable)
//   instrument NUM NAME SYNTH [key=value ...]
//     key=value ...                 more parameters of the instrument above
//   track NAME ROWS                 a run of ROWS rows (1..64) for one channel
//     ROW NOTE [INSTR [EFFECT]]     a cell; ROW is R, or A-B (every row from A
//                                   to B), or A-B/STEP (every STEP-th row)
//   pattern NUM [label...]          a 64-row pattern
//     CH: PIECE PIECE ...           channel CH (0..3) as tracks one after another;
//                                   a piece is NAME, NAME+K / NAME-K (notes moved
//                                   by K semitones) or rest:ROWS
//
// NOTE is C-1 .. B-3 (sharps as C#2) or --- for none; INSTR is an instrument
// name or '.'; EFFECT is three hex digits (command, parameter), e.g. A04, E93,
// or '...' for none. Rows a pattern's channel does not fill stay empty.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace modcompose {

constexpr int kChannels = 4;
constexpr int kRows = 64;
constexpr int kNotes = 36;  // C-1 .. B-3

// One note cell. note: 0 = none, 1..36 = C-1..B-3.
struct Cell {
  uint8_t note = 0;
  uint8_t sample = 0;
  uint8_t effect = 0;
  uint8_t param = 0;
  bool operator==(const Cell&) const = default;
};

struct Instrument {
  int number = 0;  // 1..31
  std::string name;
  std::string synth;
  std::map<std::string, std::string> params;
  int line = 0;
};

struct Track {
  std::string name;
  int rows = 0;
  std::vector<Cell> cells;  // rows entries
};

struct Pattern {
  int number = 0;
  std::string label;
  std::array<std::array<Cell, kRows>, kChannels> cells{};
};

struct Score {
  std::string title;
  int restart = 0;
  std::vector<int> order;
  std::vector<Instrument> instruments;
  std::map<std::string, Track> tracks;
  std::map<int, Pattern> patterns;
};

struct ParseResult {
  bool ok = false;
  std::string error;  // "line N: what" when not ok
  Score score;
};

ParseResult ParseScore(std::string_view text);

// "C-1" -> 1 ... "B-3" -> 36, "---" -> 0; -1 when not a note.
int ParseNote(std::string_view token);

}  // namespace modcompose
