// A program's command line, read by getopt_long from one table of its
// options: each row has the option's names, whether it takes a value, how the
// value is checked, what it does to the program's options and its help line.
// `--opt=value`, `--opt value`, unambiguous abbreviations of the long names,
// bundled short options and `--` (the end of the options) work as in GNU
// programs; every refusal is one line naming the option and what was wrong.
// getopt_long keeps its state in globals: one parse at a time, per process.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

// What the parser and the help know of an option.
struct OptionInfo {
  std::string name;   // the long name, without the dashes
  char letter = 0;    // the short name; 0: none
  std::string value;  // the value's name in the help (FILE, N); empty: the option takes none
  // The help, '\n' between its lines. Empty: the option is listed on the
  // line of the option before it ("--music, --no-music   ...").
  std::string help;
};

// An option's names: `"wav"`, or `{"help", 'h'}` for one with a letter.
struct OptionName {
  OptionName(const char* long_name, char short_name = 0) : name(long_name), letter(short_name) {}
  std::string name;
  char letter;
};

// The values a whole-number option takes: from `min` to `max`, both included.
struct WholeRange {
  int64_t min, max;
};
// The values a decimal option takes: more than `above`, up to `up_to` included.
struct DecimalRange {
  double above, up_to;
};

// The whole number all of `text` spells, when it lies in `range`. Base 10,
// or 16 with an optional 0x. Too many digits for 64 bits are out of range.
std::optional<int64_t> ParseWhole(std::string_view text, WholeRange range, int base = 10);
// The finite decimal number all of `text` spells ("2.5", "1e3"), when it
// lies in `range`.
std::optional<double> ParseDecimal(std::string_view text, DecimalRange range);
// How ParseWhole and ParseDecimal describe what they take, for messages:
// "a whole number from 1 to 10", "a number above 0 and up to 86400".
std::string Describe(WholeRange range);
std::string Describe(DecimalRange range);
// The message for a value refused by an option's check: "'x' is not WHAT".
std::string NotA(std::string_view value, std::string_view what);

// The parser behind CommandLine: getopt_long over `args` (argv without the
// program's name) by `infos`. Calls `apply(row, value)` for each option found,
// in order (value "" for an option without one), which returns why the
// value is refused or "". Returns the arguments that are not options, in
// order; nullopt with the message in *error on a bad command line.
using ApplyRow = std::function<std::string(size_t row, const std::string& value)>;
std::optional<std::vector<std::string>> ParseCommandLine(const std::vector<OptionInfo>& infos, std::string_view program,
                                                         const std::vector<std::string>& args, const ApplyRow& apply,
                                                         std::string* error);
// The option lines of the help: two spaces, the names and the value, then
// the help at a column `gap` spaces right of the widest names.
std::string FormatOptionHelp(const std::vector<OptionInfo>& infos, int gap);

// The table of the options of a program whose options are an `Options`.
// Its rows come from the functions below, which check the value before
// they hand it on; the `set` functions are small lambdas.
template <class Options>
class CommandLine {
 public:
  // What an option does to the options: "" or why the value is refused.
  using Apply = std::function<std::string(Options&, const std::string& value)>;
  struct Row {
    OptionInfo info;
    Apply apply;
  };

  // An option without a value.
  static Row Flag(OptionName name, std::string help, void (*set)(Options&)) {
    return {MakeInfo(std::move(name), "", std::move(help)), [set](Options& o, const std::string&) {
              set(o);
              return std::string();
            }};
  }
  // An option whose value is any text (never empty: the parser refuses that).
  static Row Text(OptionName name, std::string value, std::string help, void (*set)(Options&, const std::string&)) {
    return {MakeInfo(std::move(name), std::move(value), std::move(help)), [set](Options& o, const std::string& v) {
              set(o, v);
              return std::string();
            }};
  }
  // An option whose value is a whole number in `range`.
  static Row Whole(OptionName name, std::string value, WholeRange range, std::string help,
                   void (*set)(Options&, int64_t)) {
    return {MakeInfo(std::move(name), std::move(value), std::move(help)),
            [set, range](Options& o, const std::string& v) {
              std::optional<int64_t> n = ParseWhole(v, range);
              if (!n) return NotA(v, Describe(range));
              set(o, *n);
              return std::string();
            }};
  }
  // An option whose value is a decimal number in `range`.
  static Row Decimal(OptionName name, std::string value, DecimalRange range, std::string help,
                     void (*set)(Options&, double)) {
    return {MakeInfo(std::move(name), std::move(value), std::move(help)),
            [set, range](Options& o, const std::string& v) {
              std::optional<double> x = ParseDecimal(v, range);
              if (!x) return NotA(v, Describe(range));
              set(o, *x);
              return std::string();
            }};
  }
  // An option that checks its value itself: `apply` returns why it refuses
  // it, or "".
  static Row Checked(OptionName name, std::string value, std::string help,
                     std::string (*apply)(Options&, const std::string&)) {
    return {MakeInfo(std::move(name), std::move(value), std::move(help)), apply};
  }

  // `program` names the program in messages ("see orb --help"); `help_gap`
  // is the room between the widest option and the help column.
  CommandLine(std::string program, std::vector<Row> rows, int help_gap = 3)
      : program_(std::move(program)), rows_(std::move(rows)), help_gap_(help_gap) {
    for (const Row& r : rows_) infos_.push_back(r.info);
  }

  // Applies the options in `args` to *options in the order given; returns
  // the arguments that are not options, or nullopt with the message.
  std::optional<std::vector<std::string>> Parse(const std::vector<std::string>& args, Options* options,
                                                std::string* error) const {
    return ParseCommandLine(
        infos_, program_, args, [&](size_t i, const std::string& v) { return rows_[i].apply(*options, v); }, error);
  }
  // The option lines of --help.
  std::string Help() const { return FormatOptionHelp(infos_, help_gap_); }
  const std::vector<OptionInfo>& Table() const { return infos_; }

 private:
  static OptionInfo MakeInfo(OptionName name, std::string value, std::string help) {
    return {std::move(name.name), name.letter, std::move(value), std::move(help)};
  }

  std::string program_;
  std::vector<Row> rows_;
  std::vector<OptionInfo> infos_;
  int help_gap_;
};

}  // namespace host
