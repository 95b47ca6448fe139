// The shared parser, for what neither program's table has: short options
// that take values, bundled or not, and the state getopt_long keeps between
// parses. The programs' tests cover the rest.
#include "host/os/command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace host {
namespace {

// One field for each kind of option the table has: a flag, a text and a whole number. The setters
// write only to the fields of options that were given, so a default still there after a parse
// shows that its option was not read.
struct Toy {
  bool verbose = false;
  std::string out;
  int64_t count = 0;
};
using Line = CommandLine<Toy>;

// One table serves nearly all the tests, so their parses follow one another on the same object.
const Line& ToyLine() {
  static const Line line(
      "toy", {
                 Line::Flag({"verbose", 'v'}, "say more", [](Toy& t) { t.verbose = true; }),
                 Line::Text({"output", 'o'}, "FILE", "write FILE", [](Toy& t, const std::string& v) { t.out = v; }),
                 Line::Whole({"count", 'n'}, "N", {1, 9}, "N times", [](Toy& t, int64_t n) { t.count = n; }),
             });
  return line;
}

struct Parsed {
  Toy toy;
  std::vector<std::string> rest;
  std::string error;
};
// Each call fills a new Toy, so a value seen afterwards came from this parse alone. When the
// parser returns nothing, rest stays empty and error says why.
Parsed Parse(const std::vector<std::string>& args) {
  Parsed p;
  std::optional<std::vector<std::string>> rest = ToyLine().Parse(args, &p.toy, &p.error);
  if (rest) p.rest = *rest;
  return p;
}

TEST(CommandLine, ShortOptionsTakeTheirValuesBundledOrNot) {
  // Four spellings of the same three settings. In "-vof" the v takes no value, so the letters go
  // on to o, which takes what is left of the word, "f".
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-v", "-o", "f", "-n", "3"}, {"-vof", "-n3"}, {"-vo", "f", "-n3"}, {"--verbose", "-of", "--count=3"}}) {
    Parsed p = Parse(args);
    EXPECT_EQ(p.error, "") << ::testing::PrintToString(args);
    EXPECT_TRUE(p.toy.verbose) << ::testing::PrintToString(args);
    EXPECT_EQ(p.toy.out, "f") << ::testing::PrintToString(args);
    EXPECT_EQ(p.toy.count, 3) << ::testing::PrintToString(args);
  }
  // "-n=3" gives -n the value "=3", as in every getopt program.
  EXPECT_EQ(Parse({"-vo", "f", "-n=3"}).error, "-n: '=3' is not a whole number from 1 to 9");
  // Here -o ends both its bundle and the arguments, so nothing is left to be its value.
  EXPECT_EQ(Parse({"-vo"}).error, "option -o needs a value (FILE)");
  EXPECT_EQ(Parse({"-o", ""}).error, "option -o needs a value (FILE), not an empty one");
  EXPECT_EQ(Parse({"-n0"}).error, "-n: '0' is not a whole number from 1 to 9");
  EXPECT_EQ(Parse({"-vq"}).error, "unknown option '-q' (see toy --help)");
}

TEST(CommandLine, ArgumentsComeInTheirOrderWhateverPosixlyCorrectSays) {
  for (bool posix : {false, true}) {
    // With this variable set, getopt stops at the first argument that is no option: "a" would then
    // leave -v and --count unread among the rest.
    if (posix) setenv("POSIXLY_CORRECT", "1", 1);
    // A lone "-" is an ordinary argument. The "--" is dropped, and what follows it is kept as it
    // stands, even "-n" and "--x".
    Parsed p = Parse({"a", "-v", "b", "--count", "2", "-", "--", "-n", "--x"});
    unsetenv("POSIXLY_CORRECT");
    EXPECT_EQ(p.error, "") << posix;
    EXPECT_EQ(p.rest, (std::vector<std::string>{"a", "b", "-", "-n", "--x"})) << posix;
    EXPECT_TRUE(p.toy.verbose) << posix;
    EXPECT_EQ(p.toy.count, 2) << posix;
  }
}

TEST(CommandLine, AParseStoppedInsideABundleLeavesNothingForTheNext) {
  EXPECT_EQ(Parse({"-vqv"}).error, "unknown option '-q' (see toy --help)");
  // getopt_long was left in the middle of "-vqv"; the next parse starts anew.
  Parsed p = Parse({"x", "-o", "f"});
  EXPECT_EQ(p.error, "");
  // The second v of "-vqv" was never reached; had the scan gone on from there, verbose would be
  // true here.
  EXPECT_FALSE(p.toy.verbose);
  EXPECT_EQ(p.rest, std::vector<std::string>{"x"});
  EXPECT_EQ(p.toy.out, "f");
}

TEST(CommandLine, TheHelpJoinsAnOptionWithoutHelpToTheOneBefore) {
  CommandLine<Toy> line("toy", {
                                   Line::Flag({"verbose", 'v'}, "say more\nand more", [](Toy& t) { t.verbose = true; }),
                                   Line::Flag("loud", "", [](Toy& t) { t.verbose = true; }),
                                   Line::Whole("count", "N", {1, 9}, "N times", [](Toy& t, int64_t n) { t.count = n; }),
                               });
  // The help texts start at column 26, three spaces after the longest left side, and a line break
  // inside a help text goes on at that column.
  EXPECT_EQ(line.Help(),
            "  -v, --verbose, --loud   say more\n"
            "                          and more\n"
            "  --count N               N times\n");
}

}  // namespace
}  // namespace host
