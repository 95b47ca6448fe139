#include "host/os/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace host {

namespace {

// getopt_long's code for the long option of row i; above every letter.
constexpr int kFirstRow = 256;

std::string Label(const OptionInfo& s) {
  std::string label = s.letter ? std::string("-") + s.letter + ", --" + s.name : "--" + s.name;
  return s.value.empty() ? label : label + " " + s.value;
}

// The option as the user gave it: by its letter, or by its long name
// (written out, whatever abbreviation was typed).
std::string Shown(const OptionInfo& s, bool by_letter) {
  return by_letter ? std::string("-") + s.letter : "--" + s.name;
}

// The row of the option getopt_long returned as `code`; nullopt if none.
std::optional<size_t> RowOf(const std::vector<OptionInfo>& infos, int code) {
  if (code >= kFirstRow && static_cast<size_t>(code - kFirstRow) < infos.size()) return code - kFirstRow;
  for (size_t i = 0; i < infos.size(); ++i)
    if (code != 0 && infos[i].letter == code) return i;
  return std::nullopt;
}

// Why getopt_long refused `arg`, for which it set optopt to `code`.
std::string Refusal(const std::vector<OptionInfo>& infos, std::string_view program, int code, std::string_view arg) {
  if (std::optional<size_t> row = RowOf(infos, code); row && code >= kFirstRow)
    return "option " + Shown(infos[*row], false) + " takes no value ('" + std::string(arg) + "')";
  std::string hint = " (see " + std::string(program) + " --help)";
  if (code != 0) return "unknown option '-" + std::string(1, static_cast<char>(code)) + "'" + hint;
  // A long option: unknown, or the beginning of more than one.
  std::string_view typed = arg.substr(0, arg.find('='));
  std::vector<std::string> could;
  for (const OptionInfo& s : infos)
    if (typed.size() > 2 && ("--" + s.name).starts_with(typed)) could.push_back("--" + s.name);
  if (could.size() < 2) return "unknown option '" + std::string(typed) + "'" + hint;
  std::string list;
  for (size_t i = 0; i < could.size(); ++i) list += (i == 0 ? "" : i + 1 < could.size() ? ", " : " or ") + could[i];
  return "ambiguous option '" + std::string(typed) + "': " + list;
}

// What getopt_long reads: the table as its `struct option`s and letters,
// and a C argv, copied from the arguments (it may reorder the pointers).
struct Getopt {
  Getopt(const std::vector<OptionInfo>& infos, std::string_view program, const std::vector<std::string>& args)
      : strings(1, std::string(program)) {
    longs.reserve(infos.size() + 1);
    for (size_t i = 0; i < infos.size(); ++i) {
      const OptionInfo& s = infos[i];
      longs.push_back({s.name.c_str(), s.value.empty() ? no_argument : required_argument, nullptr,
                       kFirstRow + static_cast<int>(i)});
      if (s.letter) shorts += s.value.empty() ? std::string(1, s.letter) : std::string(1, s.letter) + ':';
    }
    longs.push_back({nullptr, 0, nullptr, 0});
    strings.insert(strings.end(), args.begin(), args.end());
    argv.reserve(strings.size() + 1);
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    argc = static_cast<int>(strings.size());
  }
  Getopt(const Getopt&) = delete;  // argv points into strings
  Getopt& operator=(const Getopt&) = delete;
  int Next() { return getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), nullptr); }

  std::vector<option> longs;
  // '-': the arguments that are not options come back in order, as code 1
  // (whatever POSIXLY_CORRECT says); ':': a missing value is told apart.
  std::string shorts = "-:";
  std::vector<std::string> strings;
  std::vector<char*> argv;
  int argc = 0;
};

// Applies the option getopt_long returned as `code`, read from `arg`;
// returns the message when the command line is refused there, else "".
std::string Take(const std::vector<OptionInfo>& infos, std::string_view program, std::string_view arg, int code,
                 const ApplyRow& apply) {
  if (code == '?') return Refusal(infos, program, optopt, arg);
  const bool missing = code == ':';
  if (missing) code = optopt;
  std::optional<size_t> row = RowOf(infos, code);
  if (!row) return "unknown option (see " + std::string(program) + " --help)";  // getopt_long returns none such
  const OptionInfo& s = infos[*row];
  const std::string shown = Shown(s, code < kFirstRow);
  const std::string value = optarg && !missing ? optarg : "";
  if (missing || (!s.value.empty() && value.empty()))
    return "option " + shown + " needs a value (" + s.value + ")" + (missing ? "" : ", not an empty one");
  std::string why = apply(*row, value);
  return why.empty() ? "" : shown + ": " + why;
}

std::string Number(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", x);
  return text;
}

}  // namespace

std::optional<int64_t> ParseWhole(std::string_view text, WholeRange range, int base) {
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  int64_t n = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, n, base);
  // from_chars refuses what does not fit in 64 bits (result_out_of_range).
  if (text.empty() || ec != std::errc() || p != end || n < range.min || n > range.max) return std::nullopt;
  return n;
}

std::optional<double> ParseDecimal(std::string_view text, DecimalRange range) {
  double x = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, x, std::chars_format::general);
  if (text.empty() || ec != std::errc() || p != end || !std::isfinite(x) || !(x > range.above) || !(x <= range.up_to))
    return std::nullopt;
  return x;
}

std::string Describe(WholeRange range) {
  return "a whole number from " + std::to_string(range.min) + " to " + std::to_string(range.max);
}

std::string Describe(DecimalRange range) {
  return "a number above " + Number(range.above) + " and up to " + Number(range.up_to);
}

std::string NotA(std::string_view value, std::string_view what) {
  return "'" + std::string(value) + "' is not " + std::string(what);
}

std::optional<std::vector<std::string>> ParseCommandLine(const std::vector<OptionInfo>& infos, std::string_view program,
                                                         const std::vector<std::string>& args, const ApplyRow& apply,
                                                         std::string* error) {
  Getopt getopt(infos, program, args);
  opterr = 0;  // the messages are ours
  optind = 0;  // glibc: a full reset, of the parse before this one too
  std::vector<std::string> arguments;
  for (int code; (code = getopt.Next()) != -1;) {
    if (code == 1) {
      arguments.emplace_back(optarg);
      continue;
    }
    if (std::string why = Take(infos, program, getopt.argv[optind - 1], code, apply); !why.empty()) {
      *error = why;
      return std::nullopt;
    }
  }
  // What follows "--".
  for (int i = optind; i < getopt.argc; ++i) arguments.emplace_back(getopt.argv[i]);
  return arguments;
}

std::string FormatOptionHelp(const std::vector<OptionInfo>& infos, int gap) {
  struct Line {
    std::string label, help;
  };
  std::vector<Line> lines;
  for (const OptionInfo& s : infos) {
    if (s.help.empty() && !lines.empty())
      lines.back().label += ", " + Label(s);
    else
      lines.push_back({Label(s), s.help});
  }
  size_t widest = 0;
  for (const Line& l : lines) widest = std::max(widest, l.label.size());
  const size_t column = 2 + widest + static_cast<size_t>(gap);
  std::string text;
  for (const Line& l : lines) {
    std::string out = "  " + l.label;
    if (l.help.empty()) {
      text += out + "\n";
      continue;
    }
    size_t start = 0;
    do {
      size_t end = std::min(l.help.find('\n', start), l.help.size());
      out.resize(column, ' ');
      text += out + l.help.substr(start, end - start) + "\n";
      out.clear();
      start = end + 1;
    } while (start < l.help.size());
  }
  return text;
}

}  // namespace host
