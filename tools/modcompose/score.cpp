/*
 * Reads the score text in one pass, line by line, building the Score as it goes. Each line loses
 * its comment, is split into words and dispatched on the first word; a header opens a block, and a
 * line without a keyword is read as the body of the open block. Channel lines copy track cells
 * into the pattern at once, so instruments must come before the tracks that use them, and tracks
 * before the patterns that use them. The first error is kept and ends the run. Checks that need
 * the whole score come after the last line.
 */
#include "tools/modcompose/score.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace modcompose {
namespace {

std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

// The whole word must be a number: "12x", an empty word and a value too large for int all give
// nullopt. A minus sign is accepted, so callers check the range themselves.
std::optional<int> ParseInt(std::string_view s) {
  int v = 0;
  if (s.empty()) return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

struct RowRange {
  int first = 0, last = 0, step = 1;
};

// "0-12/4" gives first 0, last 12, step 4. A step without a range ("8/4") is refused. A leading
// minus leaves the first number empty and fails, so first is at least 0 and callers need to check
// only the upper end.
std::optional<RowRange> ParseRowRange(std::string_view s) {
  RowRange r;
  size_t slash = s.find('/');
  if (slash != std::string_view::npos) {
    auto step = ParseInt(s.substr(slash + 1));
    if (!step || *step < 1) return std::nullopt;
    r.step = *step;
    s = s.substr(0, slash);
  }
  size_t dash = s.find('-');
  auto first = ParseInt(s.substr(0, dash));
  if (!first) return std::nullopt;
  r.first = r.last = *first;
  if (dash != std::string_view::npos) {
    auto last = ParseInt(s.substr(dash + 1));
    if (!last || *last < r.first) return std::nullopt;
    r.last = *last;
  } else if (slash != std::string_view::npos) {
    return std::nullopt;
  }
  return r;
}

class Parser {
 public:
  ParseResult Run(std::string_view text) {
    size_t pos = 0;
    // Using <= gives text without a final newline its last line. Text that ends in a newline
    // yields one extra empty line, which Statement ignores.
    while (pos <= text.size() && result_.error.empty()) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(pos, end - pos);
      ++line_;
      // A comment starts with a word that begins with '#' (a sharp note such as C#2 is no comment).
      for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
          line = line.substr(0, i);
          break;
        }
      }
      Statement(SplitWords(line));
      pos = end + 1;
    }
    if (result_.error.empty()) Finish();
    result_.ok = result_.error.empty();
    // The result is moved out, so a Parser is good for one Run.
    return std::move(result_);
  }

 private:
  enum class Block { None, Instrument, Track, Pattern };

  void Fail(const std::string& what) {
    if (result_.error.empty()) result_.error = (line_ > 0 ? "line " + std::to_string(line_) + ": " : "") + what;
  }

  Score& S() { return result_.score; }

  // Keywords are tested before the open block, so they end a block wherever they appear. After
  // title, restart or order no block is open, and a body line there is an unknown statement.
  void Statement(const std::vector<std::string_view>& w) {
    if (w.empty()) return;
    const std::string_view k = w[0];
    if (k == "title") {
      Title(w);
    } else if (k == "restart") {
      block_ = Block::None;
      auto v = w.size() == 2 ? ParseInt(w[1]) : std::nullopt;
      if (!v || *v < 0 || *v > 127) return Fail("restart takes one position 0..127");
      S().restart = *v;
      restart_set_ = true;
    } else if (k == "order") {
      block_ = Block::None;
      for (size_t i = 1; i < w.size(); ++i) {
        auto v = ParseInt(w[i]);
        if (!v || *v < 0 || *v > 63) return Fail("order entry '" + std::string(w[i]) + "' is not a pattern 0..63");
        S().order.push_back(*v);
      }
    } else if (k == "instrument") {
      InstrumentHeader(w);
    } else if (k == "track") {
      TrackHeader(w);
    } else if (k == "pattern") {
      PatternHeader(w);
    } else if (block_ == Block::Instrument) {
      InstrumentParams(w, 0);
    } else if (block_ == Block::Track) {
      TrackCell(w);
    } else if (block_ == Block::Pattern) {
      PatternChannel(w);
    } else {
      Fail("unknown statement '" + std::string(k) + "'");
    }
  }

  void Title(const std::vector<std::string_view>& w) {
    block_ = Block::None;
    std::string t;
    // Words are joined again with single spaces, so runs of blanks shrink to one and the length
    // limit applies to the shortened text.
    for (size_t i = 1; i < w.size(); ++i) t += (i > 1 ? " " : "") + std::string(w[i]);
    if (t.size() > 20) return Fail("title is longer than 20 characters");
    S().title = t;
  }

  void InstrumentHeader(const std::vector<std::string_view>& w) {
    block_ = Block::Instrument;
    if (w.size() < 4) return Fail("instrument needs a number, a name and a synth");
    auto n = ParseInt(w[1]);
    if (!n || *n < 1 || *n > 31) return Fail("instrument number must be 1..31");
    Instrument ins;
    ins.number = *n;
    ins.name = std::string(w[2]);
    ins.synth = std::string(w[3]);
    ins.line = line_;
    if (ins.name.size() > 22) return Fail("instrument name is longer than 22 characters");
    for (const auto& other : S().instruments) {
      if (other.number == ins.number) return Fail("instrument " + std::to_string(ins.number) + " defined twice");
      if (other.name == ins.name) return Fail("instrument name '" + ins.name + "' defined twice");
    }
    S().instruments.push_back(ins);
    InstrumentParams(w, 4);
  }

  // Serves both the header line (from = 4, after number, name and synth) and continuation lines
  // (from = 0). back() is the instrument of the open block: a header that fails before adding one
  // also ends the run.
  void InstrumentParams(const std::vector<std::string_view>& w, size_t from) {
    Instrument& ins = S().instruments.back();
    for (size_t i = from; i < w.size(); ++i) {
      // The first '=' splits the word, so a value may itself contain '='.
      size_t eq = w[i].find('=');
      if (eq == std::string_view::npos || eq == 0 || eq + 1 == w[i].size()) {
        return Fail("expected key=value, got '" + std::string(w[i]) + "'");
      }
      std::string key(w[i].substr(0, eq));
      if (ins.params.count(key)) return Fail("parameter '" + key + "' given twice");
      ins.params[key] = std::string(w[i].substr(eq + 1));
    }
  }

  void TrackHeader(const std::vector<std::string_view>& w) {
    block_ = Block::Track;
    auto rows = w.size() == 3 ? ParseInt(w[2]) : std::nullopt;
    if (!rows || *rows < 1 || *rows > kRows) return Fail("track takes a name and a row count 1..64");
    std::string name(w[1]);
    // PatternChannel cuts a piece at its first + or -, so a track called "lead-a" could not be
    // found: it would be read as "lead" moved by "a".
    if (name == "rest" || name.find_first_of("+-:") != std::string::npos) {
      return Fail("track name '" + name + "' is reserved or contains + - :");
    }
    if (S().tracks.count(name)) return Fail("track '" + name + "' defined twice");
    Track t;
    t.name = name;
    t.rows = *rows;
    t.cells.assign(*rows, Cell{});
    filled_.assign(*rows, false);
    // std::map does not move its elements on insertion, so this pointer stays valid while more
    // tracks are added.
    track_ = &S().tracks.emplace(name, std::move(t)).first->second;
  }

  void TrackCell(const std::vector<std::string_view>& w) {
    if (w.size() < 2 || w.size() > 4) return Fail("a cell is: ROW NOTE [INSTRUMENT [EFFECT]]");
    auto rows = ParseRowRange(w[0]);
    if (!rows) return Fail("bad row '" + std::string(w[0]) + "'");
    if (rows->last >= track_->rows) return Fail("row beyond the track's " + std::to_string(track_->rows) + " rows");
    Cell c;
    int note = ParseNote(w[1]);
    if (note < 0) return Fail("bad note '" + std::string(w[1]) + "'");
    c.note = static_cast<uint8_t>(note);
    if (w.size() >= 3 && w[2] != ".") {
      const Instrument* found = nullptr;
      for (const auto& ins : S().instruments) {
        if (ins.name == w[2]) found = &ins;
      }
      if (!found) return Fail("unknown instrument '" + std::string(w[2]) + "'");
      c.sample = static_cast<uint8_t>(found->number);
    }
    if (w.size() == 4 && w[3] != "...") {
      const std::string_view e = w[3];
      int d0 = e.size() == 3 ? HexDigit(e[0]) : -1;
      int d1 = e.size() == 3 ? HexDigit(e[1]) : -1;
      int d2 = e.size() == 3 ? HexDigit(e[2]) : -1;
      if (d0 < 0 || d1 < 0 || d2 < 0) return Fail("bad effect '" + std::string(e) + "'");
      c.effect = static_cast<uint8_t>(d0);
      // "E93" becomes effect 14 and param 9 * 16 + 3 = 147.
      c.param = static_cast<uint8_t>(d1 * 16 + d2);
    }
    // Equal to a default cell means no note, no sample and effect 000, so writing "000" does not
    // make a cell count as filled.
    if (c == Cell{}) return Fail("empty cell");
    // The last row is a bound and need not be hit: "0-10/4" fills rows 0, 4 and 8. Later lines may
    // fill the gaps, but not a row already taken.
    for (int r = rows->first; r <= rows->last; r += rows->step) {
      if (filled_[r]) return Fail("row " + std::to_string(r) + " given twice");
      filled_[r] = true;
      track_->cells[r] = c;
    }
  }

  void PatternHeader(const std::vector<std::string_view>& w) {
    block_ = Block::Pattern;
    auto n = w.size() >= 2 ? ParseInt(w[1]) : std::nullopt;
    if (!n || *n < 0 || *n > 63) return Fail("pattern takes a number 0..63");
    if (S().patterns.count(*n)) return Fail("pattern " + std::to_string(*n) + " defined twice");
    Pattern p;
    p.number = *n;
    for (size_t i = 2; i < w.size(); ++i) p.label += (i > 2 ? " " : "") + std::string(w[i]);
    pattern_ = &S().patterns.emplace(*n, p).first->second;
    // The new pattern's cells start empty, so channels without a line stay silent; only the record
    // of channels seen needs a reset.
    channels_given_ = {};
  }

  void PatternChannel(const std::vector<std::string_view>& w) {
    const std::string_view head = w[0];
    // The head must be a word of its own: "0:" passes, "0:bass" does not.
    if (head.size() != 2 || head[1] != ':' || head[0] < '0' || head[0] >= '0' + kChannels) {
      return Fail("expected a channel line 'N: pieces', got '" + std::string(head) + "'");
    }
    const int ch = head[0] - '0';
    if (channels_given_[ch]) return Fail("channel " + std::to_string(ch) + " given twice");
    channels_given_[ch] = true;
    int row = 0;
    for (size_t i = 1; i < w.size(); ++i) {
      const std::string_view piece = w[i];
      if (piece.substr(0, 5) == "rest:") {
        auto n = ParseInt(piece.substr(5));
        if (!n || *n < 1) return Fail("bad rest '" + std::string(piece) + "'");
        // A rest only moves the write position over cells that are already empty. After rest:16, a
        // 16-row track fills rows 16..31.
        row += *n;
        if (row > kRows) return Fail("channel " + std::to_string(ch) + " runs past row 63");
        continue;
      }
      // The sign is taken off before parsing because ParseInt refuses a leading '+'. "bass-5"
      // gives track "bass" and shift -5; without a sign, find_first_of returns npos and substr
      // keeps the whole piece as the name.
      size_t sign = piece.find_first_of("+-");
      int shift = 0;
      if (sign != std::string_view::npos) {
        auto k = ParseInt(piece.substr(sign + 1));
        if (!k) return Fail("bad transposition in '" + std::string(piece) + "'");
        shift = piece[sign] == '-' ? -*k : *k;
      }
      auto it = S().tracks.find(std::string(piece.substr(0, sign)));
      if (it == S().tracks.end()) return Fail("unknown track '" + std::string(piece.substr(0, sign)) + "'");
      const Track& t = it->second;
      // Tested before the copy, so writes below stay inside the pattern's 64 rows.
      if (row + t.rows > kRows) return Fail("channel " + std::to_string(ch) + " runs past row 63");
      for (int r = 0; r < t.rows; ++r) {
        Cell c = t.cells[r];
        // 0 means no note and must not be moved. A real note must not reach 0 either: C-1 (1)
        // moved by -1 would silently vanish, so it is an error.
        if (c.note != 0) {
          const int n = c.note + shift;
          if (n < 1 || n > kNotes) {
            return Fail("track '" + t.name + "' moved by " + std::to_string(shift) + " leaves C-1..B-3 at its row " +
                        std::to_string(r));
          }
          c.note = static_cast<uint8_t>(n);
        }
        pattern_->cells[ch][row + r] = c;
      }
      row += t.rows;
    }
  }

  // Runs only if every line parsed. Clearing line_ keeps a line number out of these messages,
  // since they concern the score as a whole.
  void Finish() {
    line_ = 0;
    Score& s = S();
    if (s.order.empty() || s.order.size() > 128) return Fail("the order list needs 1..128 entries");
    if (!restart_set_) return Fail("no restart position");
    if (s.restart >= static_cast<int>(s.order.size())) return Fail("restart position beyond the order list");
    // Patterns must be exactly 0..highest without gaps: order "0 2" needs pattern 1 defined though
    // it is not played, and refuses a pattern 3.
    int highest = 0;
    for (int p : s.order) highest = std::max(highest, p);
    for (int p = 0; p <= highest; ++p) {
      if (!s.patterns.count(p)) return Fail("pattern " + std::to_string(p) + " is not defined");
    }
    // rbegin() is valid here because the loop above has found at least pattern 0.
    if (s.patterns.rbegin()->first > highest) {
      return Fail("pattern " + std::to_string(s.patterns.rbegin()->first) + " is beyond the highest ordered one");
    }
  }

  ParseResult result_;
  int line_ = 0;
  bool restart_set_ = false;
  Block block_ = Block::None;
  Track* track_ = nullptr;
  // One flag per row of the current track, to catch rows given twice.
  std::vector<bool> filled_;
  Pattern* pattern_ = nullptr;
  std::array<bool, kChannels> channels_given_{};
};

}  // namespace

// kNames holds two characters per semitone, so "C#2" matches index 1 and gives 12 + 1 + 1 = 14.
// Names are case-sensitive, and flats are not known.
int ParseNote(std::string_view t) {
  if (t == "---") return 0;
  if (t.size() != 3) return -1;
  static constexpr char kNames[] = "C-C#D-D#E-F-F#G-G#A-A#B-";
  int semitone = -1;
  for (int i = 0; i < 12; ++i) {
    if (t[0] == kNames[2 * i] && t[1] == kNames[2 * i + 1]) semitone = i;
  }
  if (semitone < 0 || t[2] < '1' || t[2] > '3') return -1;
  return (t[2] - '1') * 12 + semitone + 1;
}

ParseResult ParseScore(std::string_view text) { return Parser().Run(text); }

}  // namespace modcompose
