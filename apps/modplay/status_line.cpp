#include "apps/modplay/status_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "apps/modplay/text_columns.h"
#include "host/os/standard_streams.h"

namespace apps {

namespace {

// What one form of the status line holds, from the richest form to the
// poorest: the first that fits is drawn.
struct Layout {
  bool long_form;  // long labels, two spaces between the pieces
  bool file;
  bool cut_file;  // the file's name may be cut to what is left
  bool pattern;
  bool row;
  bool total;  // the song's length beside the time played
  bool gain;
  bool mute_list;  // the muted channels' numbers after "mute"
  bool time;
  bool position_label;
};

constexpr Layout kLayouts[] = {
    {true, true, false, true, true, true, true, true, true, true},
    {false, true, true, true, true, true, true, true, true, true},
    {false, true, true, true, false, true, true, true, true, true},
    {false, true, true, false, false, true, true, true, true, true},
    {false, false, false, false, false, true, true, true, true, true},
    {false, false, false, false, false, false, true, true, true, true},
    {false, false, false, false, false, false, false, true, true, true},
    {false, false, false, false, false, false, false, false, true, true},
    {false, false, false, false, false, false, false, false, false, true},
    {false, false, false, false, false, false, false, false, false, false},
};

// A file's name cut to fewer columns than this says too little to be worth
// its place.
constexpr size_t kShortestFileName = 8;

std::string Format(const char* format, unsigned value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, format, digits, value);
  return text;
}

int Digits(unsigned value) { return value >= 100 ? 3 : value >= 10 ? 2 : 1; }

std::string PositionText(const PlayStatus& s, const Layout& l) {
  std::string text = Format("%*u", s.position, Digits(s.song_length)) + "/" + std::to_string(s.song_length);
  if (!l.position_label) return text;
  return (l.long_form ? "position " : "pos ") + text;
}

std::string TimeText(const PlayStatus& s, const Layout& l) {
  std::string text = ClockText(s.elapsed);
  if (l.total && s.total > 0) text += (l.long_form ? " / " : "/") + ClockText(s.total);
  return text;
}

std::string MuteText(uint8_t muted, bool list) {
  std::string text = "mute";
  if (!list) return text;
  char separator = ' ';
  for (int c = 0; c < 8; ++c) {
    if (!(muted & (1 << c))) continue;
    text += separator;
    text += static_cast<char>('1' + c);
    separator = ',';
  }
  return text;
}

std::string GainText(double db, bool long_form) {
  char text[32];
  std::snprintf(text, sizeof text, long_form ? "gain %+g dB" : "%+gdB", db);
  return text;
}

// The pieces of a form after the file's name, in their order on the line.
std::vector<std::string> Pieces(const PlayStatus& s, const Layout& l) {
  std::vector<std::string> pieces{PositionText(s, l)};
  if (l.pattern) pieces.push_back(Format(l.long_form ? "pattern %*u" : "pat %*u", s.pattern, 2));
  if (l.row) pieces.push_back(Format("row %*u", s.row, 2));
  if (l.time) pieces.push_back(TimeText(s, l));
  if (s.paused) pieces.push_back("paused");
  if (s.muted) pieces.push_back(MuteText(s.muted, l.mute_list));
  if (l.gain && s.gain_db != 0) pieces.push_back(GainText(s.gain_db, l.long_form));
  return pieces;
}

std::string Join(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string line;
  for (const std::string& piece : pieces) {
    if (!line.empty()) line += separator;
    line += piece;
  }
  return line;
}

// `name` in at most `columns` columns: whole, or its start and its end with
// a "~" between them; more of the end, where a path has the file's own name.
std::string CutName(const std::string& name, size_t columns) {
  if (TextColumns(name) <= columns) return name;
  const size_t start = (columns - 1) / 3;
  std::string cut = FitColumns(name, start) + "~";
  return cut + LastColumns(name, columns - 1 - start);
}

// The line in this form, or nothing when it does not fit `limit` columns.
std::optional<std::string> Fit(const std::string& name, const PlayStatus& s, const Layout& l, size_t limit) {
  const std::string_view separator = l.long_form ? "  " : " ";
  std::string rest = Join(Pieces(s, l), separator);
  const size_t rest_columns = TextColumns(rest);
  if (rest_columns > limit) return std::nullopt;
  if (!l.file || name.empty()) return rest;
  const size_t room = limit - rest_columns;
  const size_t name_columns = TextColumns(name);
  const size_t least = l.cut_file ? std::min(kShortestFileName, name_columns) : name_columns;
  if (room < separator.size() + least) return std::nullopt;
  return CutName(name, room - separator.size()) + std::string(separator) + rest;
}

}  // namespace

std::string ClockText(double seconds) {
  // Not a number, or beyond any song: nothing to tell.
  const double known = seconds > 0 && seconds < 1e9 ? seconds : 0;
  const auto whole = static_cast<long long>(std::floor(known));
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

std::string TitleLine(const PlayTitle& t) {
  std::string line = host::PrintableName(t.file);
  if (!t.title.empty()) line += ": " + host::PrintableName(t.title);
  line += " (";
  if (!t.format.empty()) line += host::PrintableName(t.format) + ", ";
  line += std::to_string(t.channels) + (t.channels == 1 ? " channel)" : " channels)");
  if (t.file_count > 1) line += ", file " + std::to_string(t.file_index + 1) + "/" + std::to_string(t.file_count);
  return line;
}

std::string TitleLine(const PlayTitle& t, size_t width) {
  const size_t limit = width > 0 ? width - 1 : 0;
  PlayTitle shorter = t;
  std::string line = TitleLine(shorter);
  if (TextColumns(line) <= limit) return line;
  shorter.format.clear();
  line = TitleLine(shorter);
  if (TextColumns(line) <= limit) return line;
  shorter.title.clear();
  return FitColumns(TitleLine(shorter), limit);
}

std::string StatusLine(const PlayTitle& title, const PlayStatus& status, size_t width) {
  const size_t limit = width > 0 ? width - 1 : 0;
  const std::string name = host::PrintableName(title.file);
  for (const Layout& layout : kLayouts)
    if (auto line = Fit(name, status, layout, limit)) return *line;
  return FitColumns(Join(Pieces(status, kLayouts[std::size(kLayouts) - 1]), " "), limit);
}

}  // namespace apps
