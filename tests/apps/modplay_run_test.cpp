// The `modplay` program: its command line, --info, its errors and --wav.
#include "apps/modplay/modplay_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "apps/modplay/modplay_options.h"
#include "modplay/module_check.h"
#include "tests/apps/support/help_listing.h"
#include "tests/apps/support/program.h"
#include "tests/modplay/support/play_fixture.h"

namespace apps {
namespace {

namespace fs = std::filesystem;
using apps_testing::ReadAndClose;
using apps_testing::ReadFile;
using modplay::testing::SongBuilder;

// Checks just the yes or no of parsing for a handful of lines; the exact message of a refused line
// and the fields of an accepted one are pinned by the two tests that follow. A refused line must
// still leave some message, because the caller has nothing else to tell the user.
TEST(ModplayOptions, CommandLines) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
  } cases[] = {
      {{"a.mod"}, true},
      {{"a.mod", "--wav", "o.wav", "--seconds", "2.5", "--rate", "22050"}, true},
      {{"--info", "a.mod"}, true},
      {{"--rate=44100", "a.mod"}, true},
      {{"--help"}, true},
      {{}, false},
      {{"a.mod", "--seconds", "0"}, false},
      {{"a.mod", "--seconds"}, false},
      {{"a.mod", "--rate", "48000.5"}, false},
      {{"a.mod", "--rate", "1000"}, false},
      {{"a.mod", "--loud"}, false},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that a message left by an earlier line cannot satisfy the check
    // for a later one.
    std::string error;
    auto o = ParseModplayOptions(c.args, &error);
    EXPECT_EQ(o.has_value(), c.ok) << ::testing::PrintToString(c.args) << ": " << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
    }
  }
  // The same line as the second case above, parsed once more to look at its values: here the
  // option names and values stand apart as separate arguments, and the file comes first.
  std::string error;
  auto o = ParseModplayOptions({"a.mod", "--wav", "o.wav", "--seconds", "2.5", "--rate", "22050"}, &error);
  EXPECT_EQ(o->files, std::vector<std::string>{"a.mod"});
  EXPECT_EQ(o->wav, "o.wav");
  // The seconds are an optional, empty when the option is not given, hence the dereference.
  EXPECT_DOUBLE_EQ(*o->seconds, 2.5);
  EXPECT_EQ(o->rate, 22050u);
}

// Each expected value names just the fields its line should change; the rest keep the defaults of
// ModplayOptions. Comparing the fields one by one therefore also shows that an option leaves the
// others alone. A new field in ModplayOptions needs its own comparison in the loop below, or these
// cases say nothing about it.
TEST(ModplayOptions, GoodLinesSetTheirFields) {
  struct Case {
    std::vector<std::string> args;
    ModplayOptions want;
  };
  // The designated initializers must stand in the order in which ModplayOptions declares its
  // fields, which is why .force comes before .repeat here whatever the order on the command line.
  // In the masks, channel n is bit n - 1: "1-3,8" sets bits 0, 1, 2 and 7, so 0b10000111, and a
  // channel named twice, as in "5-5,5", sets its bit once. Where two options set the same field
  // the later one wins: --loop gives -1, and the --repeat 2 after it makes that 2.
  const Case cases[] = {
      {{"a.mod"}, {.files = {"a.mod"}}},
      {{"--wav=o.wav", "a.mod", "--seconds=2.5", "--rate=8000"},
       {.files = {"a.mod"}, .wav = "o.wav", .seconds = 2.5, .rate = 8000}},
      {{"a.mod", "--seconds", "1e-3", "--rate", "192000"}, {.files = {"a.mod"}, .seconds = 0.001, .rate = 192000}},
      {{"a.mod", "--seconds", "86400"}, {.files = {"a.mod"}, .seconds = 86400}},
      {{"--info", "a.mod"}, {.files = {"a.mod"}, .info = true}},
      {{"a.mod", "--force-15", "--info"}, {.files = {"a.mod"}, .info = true, .force_15 = true}},
      // Unambiguous beginnings of the long names.
      {{"--in", "--sec", "3", "--rat=22050", "a.mod"}, {.files = {"a.mod"}, .seconds = 3, .rate = 22050, .info = true}},
      // After "--" a file may begin with a dash.
      {{"--info", "--", "-a.mod"}, {.files = {"-a.mod"}, .info = true}},
      {{"--", "--wav"}, {.files = {"--wav"}}},
      {{"-"}, {.files = {"-"}}},
      {{"-h"}, {.help = true}},
      {{"--version"}, {.version = true}},
      // Several files, played in the order given.
      {{"b.mod", "--wav", "-", "a.mod", "--", "-"}, {.files = {"b.mod", "a.mod", "-"}, .wav = "-"}},
      {{"a.mod", "--repeat", "-1", "--start", "127", "--force"},
       {.files = {"a.mod"}, .force = true, .repeat = -1, .start = 127}},
      {{"a.mod", "--gain=-6.5", "--stereo", "0", "-q"},
       {.files = {"a.mod"}, .gain_db = -6.5, .stereo = 0, .quiet = true}},
      {{"a.mod", "--gain", "20", "--stereo", "100"}, {.files = {"a.mod"}, .gain_db = 20, .stereo = 100}},
      {{"a.mod", "--mute", "2,4"}, {.files = {"a.mod"}, .mute = 0b1010}},
      {{"a.mod", "--mute", "1-3,8"}, {.files = {"a.mod"}, .mute = 0b10000111}},
      {{"a.mod", "--mute", "5-5,5"}, {.files = {"a.mod"}, .mute = 0b10000}},
      {{"--info", "--json", "a.mod"}, {.files = {"a.mod"}, .info = true, .json = true}},
      // ProTracker's rules unless told otherwise.
      {{"a.mod", "-e", "show"}, {.files = {"a.mod"}, .mode = modplay::PlayerMode::kShow}},
      {{"a.mod", "--player-mode=protracker"}, {.files = {"a.mod"}, .mode = modplay::PlayerMode::kProTracker}},
      {{"-eshow", "--player-mode", "protracker", "a.mod"}, {.files = {"a.mod"}}},
      // xmp's letters, on the options that do the same.
      {{"-o", "o.wav", "-t", "2.5", "-f", "22050", "a.mod"},
       {.files = {"a.mod"}, .wav = "o.wav", .seconds = 2.5, .rate = 22050}},
      {{"-s", "3", "-P", "40", "-M", "1,3", "a.mod"}, {.files = {"a.mod"}, .start = 3, .stereo = 40, .mute = 0b101}},
      {{"-l", "a.mod"}, {.files = {"a.mod"}, .repeat = -1}},
      {{"--loop", "--repeat", "2", "a.mod"}, {.files = {"a.mod"}, .repeat = 2}},
      {{"-m", "a.mod"}, {.files = {"a.mod"}, .stereo = 0}},
      {{"--mono", "-P", "100", "a.mod"}, {.files = {"a.mod"}, .stereo = 100}},
      {{"-S", "2-3", "a.mod"}, {.files = {"a.mod"}, .solo = 0b110}},
      {{"-R", "--loop-all", "a.mod", "b.mod"}, {.files = {"a.mod", "b.mod"}, .loop_all = true, .random = true}},
      // A MOD's one song.
      {{"-z", "0", "-Z", "a.mod"}, {.files = {"a.mod"}}},
      {{"--subsong=0", "--all-subsongs", "a.mod"}, {.files = {"a.mod"}}},
      {{"--start-time", "12.5", "a.mod"}, {.files = {"a.mod"}, .start_time = 12.5}},
      {{"--start-time", "0", "a.mod"}, {.files = {"a.mod"}}},
      {{"--render", "--force", "a.mod", "b.mod"}, {.files = {"a.mod", "b.mod"}, .render = true, .force = true}},
      {{"--device", "System audio output device", "a.mod"},
       {.files = {"a.mod"}, .device = "System audio output device"}},
      // Nothing to play: only the names of the devices.
      {{"--list-devices"}, {.list_devices = true}},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<ModplayOptions> o = ParseModplayOptions(c.args, &error);
    // An ASSERT, since the comparisons below dereference the result: a line refused by mistake has
    // to end the test here.
    ASSERT_TRUE(o.has_value()) << ::testing::PrintToString(c.args) << ": " << error;
    EXPECT_EQ(o->files, c.want.files) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o->wav, c.want.wav) << ::testing::PrintToString(c.args);
    // Compares optionals: for a line without --seconds both sides must be empty, which is not the
    // same as zero.
    EXPECT_EQ(o->seconds, c.want.seconds) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o->rate, c.want.rate) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o->info, c.want.info) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o->force_15, c.want.force_15) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o->help, c.want.help) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o->version, c.want.version) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o->force, c.want.force) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o->repeat, c.want.repeat) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o->start, c.want.start) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o->gain_db, c.want.gain_db) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o->stereo, c.want.stereo) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o->mute, c.want.mute) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o->quiet, c.want.quiet) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o->json, c.want.json) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o->mode, c.want.mode) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o->solo, c.want.solo) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o->loop_all, c.want.loop_all) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o->random, c.want.random) << ::testing::PrintToString(c.args);
    // The case "--start-time 0" expects the default, so a start at zero seconds must not be
    // distinguishable from the option being absent.
    EXPECT_EQ(o->start_time, c.want.start_time) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o->render, c.want.render) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o->device, c.want.device) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o->list_devices, c.want.list_devices) << ::testing::PrintToString(c.args);
  }
}

// Compares whole messages, so a change of wording in the parser has to be repeated here. The
// message names the option as it was typed: a zero duration is reported under "-t" or under
// "--seconds", depending on which was used. Numeric limits are tried just outside the range, such
// as 7999 and 192001 for a rate of 8000 to 192000, and the accepted 8000 and 192000 stand in the
// test above.
TEST(ModplayOptions, BadLinesAreRefusedInOneLineNamingTheOptionAndTheValue) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // Besides plain range errors, the numbers include forms that a floating-point reader may well
  // accept: "inf", "nan", "1e999", which overflows a double, and "2s", which has a number at its
  // start. A check that looked just for "too small" or "too large" would let nan through, since
  // its comparisons are false. 4294967296 is 2^32, which would wrap to 0 if it were cut to 32 bits
  // before the range check.
  const Case cases[] = {
      {{}, "no module file given (see modplay --help)"},
      {{"a.mod", "--loud"}, "unknown option '--loud' (see modplay --help)"},
      {{"a.mod", "-x"}, "unknown option '-x' (see modplay --help)"},
      {{"a.mod", "--wav"}, "option --wav needs a value (OUT)"},
      {{"a.mod", "-e", "xmp"}, "-e: 'xmp' is not a player mode (protracker or show)"},
      {{"a.mod", "--player-mode", "Show"}, "--player-mode: 'Show' is not a player mode (protracker or show)"},
      {{"a.mod", "--wav="}, "option --wav needs a value (OUT), not an empty one"},
      {{"a.mod", "--info=yes"}, "option --info takes no value ('--info=yes')"},
      {{"a.mod", "--seconds"}, "option --seconds needs a value (S)"},
      {{"a.mod", "--seconds", "0"}, "--seconds: '0' is not a number above 0 and up to 86400"},
      {{"a.mod", "--seconds=-1"}, "--seconds: '-1' is not a number above 0 and up to 86400"},
      {{"a.mod", "--seconds", "86400.5"}, "--seconds: '86400.5' is not a number above 0 and up to 86400"},
      // Far more seconds than the player's clock holds.
      {{"a.mod", "--seconds", "1e300"}, "--seconds: '1e300' is not a number above 0 and up to 86400"},
      {{"a.mod", "--seconds", "1e999"}, "--seconds: '1e999' is not a number above 0 and up to 86400"},
      {{"a.mod", "--seconds", "inf"}, "--seconds: 'inf' is not a number above 0 and up to 86400"},
      {{"a.mod", "--seconds", "nan"}, "--seconds: 'nan' is not a number above 0 and up to 86400"},
      {{"a.mod", "--seconds", "2s"}, "--seconds: '2s' is not a number above 0 and up to 86400"},
      {{"a.mod", "--rate", "48000.5"}, "--rate: '48000.5' is not a whole number from 8000 to 192000"},
      {{"a.mod", "--rate", "7999"}, "--rate: '7999' is not a whole number from 8000 to 192000"},
      {{"a.mod", "--rate=192001"}, "--rate: '192001' is not a whole number from 8000 to 192000"},
      {{"a.mod", "--rate", "4294967296"}, "--rate: '4294967296' is not a whole number from 8000 to 192000"},
      {{"a.mod", "--rate", "x"}, "--rate: 'x' is not a whole number from 8000 to 192000"},
      {{"a.mod", "--r=8000"}, "ambiguous option '--r': --render, --rate, --repeat or --random"},
      {{"a.mod", "--repeat", "-2"}, "--repeat: '-2' is not a whole number from -1 to 1000000"},
      {{"a.mod", "--start", "128"}, "--start: '128' is not a whole number from 0 to 127"},
      {{"a.mod", "--gain", "20.5"}, "--gain: '20.5' is not a number from -60 to 20"},
      {{"a.mod", "--gain", "-60.5"}, "--gain: '-60.5' is not a number from -60 to 20"},
      {{"a.mod", "--stereo", "101"}, "--stereo: '101' is not a whole number from 0 to 100"},
      {{"a.mod", "--json"}, "--json goes with --info"},
      {{"a.mod", "-z", "1"}, "-z: '1': a MOD module has one song only, subsong 0 (--start POS begins elsewhere in it)"},
      {{"a.mod", "--subsong", "-1"},
       "--subsong: '-1': a MOD module has one song only, subsong 0 (--start POS begins elsewhere in it)"},
      {{"a.mod", "--start-time", "-1"}, "--start-time: '-1' is not a number from 0 to 86400"},
      {{"a.mod", "--start-time", "86401"}, "--start-time: '86401' is not a number from 0 to 86400"},
      {{"a.mod", "-t", "0"}, "-t: '0' is not a number above 0 and up to 86400"},
      {{"a.mod", "-P", "101"}, "-P: '101' is not a whole number from 0 to 100"},
      {{"a.mod", "--render", "--wav", "o.wav"},
       "--render and --wav: one or the other (--render writes a WAV file beside each FILE)"},
  };
  // Four spellings times nine lists, 36 lines in all, share one message. "0" and "9" lie outside 1
  // to 8, "3-1" runs backwards, "1,,2" and "1," have an empty entry, "-2" and "2-" lack one end of
  // a range, and "1-2-3" has an end too many. "-2" must also reach the list reader as the option's
  // value although it begins with a dash.
  for (const char* option : {"--mute", "-M", "--solo", "-S"})
    for (const char* list : {"0", "9", "3-1", "1,,2", "1,", "-2", "2-", "a", "1-2-3"}) {
      std::string error;
      EXPECT_FALSE(ParseModplayOptions({"a.mod", option, list}, &error).has_value()) << list;
      EXPECT_EQ(error, std::string(option) + ": '" + list + "' is not a list of channels from 1 to 8 (2,4 or 1-3)")
          << list;
    }
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseModplayOptions(c.args, &error).has_value()) << ::testing::PrintToString(c.args);
    EXPECT_EQ(error, c.says) << ::testing::PrintToString(c.args);
  }
}

// Ties the help text to the option table that the command line is built on: an option added to the
// table without a line in the usage text makes the list of unlisted options non-empty.
TEST(ModplayOptions, TheHelpListsEveryOptionOfTheTable) {
  const std::string usage = ModplayUsage();
  // With an empty table the next check would pass without having compared anything.
  ASSERT_FALSE(ModplayCommandLine().Table().empty());
  EXPECT_EQ(apps::testing::UnlistedOptions(ModplayCommandLine().Table(), usage), std::vector<std::string>{});
  // A backward search that starts at position 0 can match nowhere else, so a result of 0 means
  // that the text begins with this line.
  EXPECT_EQ(usage.rfind("usage: modplay [options] FILE...\n", 0), 0u) << usage;
  // The keys while a file plays follow the options.
  EXPECT_NE(usage.find("  --version                 the program's version\n\nKeys while it plays:\n"),
            std::string::npos)
      << usage;
  // Each key is looked for with its line break and indent before it and a space after it. Without
  // them a short name such as "i" would be found inside any word of the help.
  for (const char* key : {"space", "q, Esc", "Left, Right", "Down, Up", "[, ]", "p, n", "1 ... 8", "-, +", "i", "h, ?"})
    EXPECT_NE(usage.find("\n  " + std::string(key) + " "), std::string::npos) << key;
}

// Calls RunModplay in the test's own process and captures what it prints. Every test works in a
// folder named after itself, so tests run side by side do not touch each other's files; two tests
// of this fixture must therefore not share a name.
class ModplayProgram : public ::testing::Test {
 protected:
  // create_directories accepts a folder that is already there, so a run that was broken off before
  // its TearDown does not make the next one fail.
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("modplay-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Runs the program; its standard output and error as text.
  int Run(const ModplayOptions& o, std::string* out, std::string* err) {
    // Temporary files stand in for the two streams because RunModplay writes to a FILE*. They are
    // new for each call, so the texts handed back hold the output of this run alone and replace
    // what the strings held before.
    std::FILE* fo = std::tmpfile();
    std::FILE* fe = std::tmpfile();
    int rc = RunModplay(o, fo, fe);
    *out = ReadAndClose(fo);
    *err = ReadAndClose(fe);
    return rc;
  }
  // Modules and WAV files go below this folder; TearDown removes it with its contents, so a test
  // needs no cleanup of its own.
  fs::path dir_;
};

// Compares the whole --info text for the 31-sample layout, which fixes the order of its lines too,
// then looks just for what differs in the show's mode and in the older layout. Its last part gives
// several files at once and builds the expected text from the outputs of the single runs.
TEST_F(ModplayProgram, InfoOfBothLayouts) {
  // Two patterns of 64 rows at speed 6 and 125 BPM: 128 rows of 120 ms.
  SongBuilder song(2);
  modplay::testing::WriteFile(dir_ / "two.mod", song.mod.Bytes());
  std::string out, err;
  ASSERT_EQ(Run({.files = {(dir_ / "two.mod").string()}, .info = true}, &out, &err), 0) << err;
  char duration[32];
  // 128 rows of 0.120 s give 15.360, printed with three decimals.
  std::snprintf(duration, sizeof duration, "%.3f", 128 * 0.120);
  std::string samples;
  // All 31 records are listed, the unused ones too: the fixture fills the first three with 1000,
  // 2000 and 600 bytes, and records 4 to 31 show 0 bytes and an empty name.
  for (int i = 1; i <= 31; ++i)
    samples += "sample " + std::to_string(i) + ": " +
               std::to_string(i > 3    ? 0
                              : i == 1 ? 1000
                              : i == 2 ? 2000
                                       : 600) +
               " bytes, \"\"\n";
  EXPECT_EQ(out, "file: " + (dir_ / "two.mod").string() +
                     "\ntitle: fixture module title\nformat: 31-sample\nsignature: M.K.\nchannels: 4\nsamples: 3\n"
                     "song length: 2\npositions played: 2\npatterns: 2\nduration: " +
                     duration + "\n" + samples);
  // The show's player counts its 50 Hz ticks in 20 interrupts of the
  // 1000.15 Hz timer.
  std::string show_out;
  ASSERT_EQ(
      Run({.files = {(dir_ / "two.mod").string()}, .info = true, .mode = modplay::PlayerMode::kShow}, &show_out, &err),
      0)
      << err;
  // A row is 6 ticks of 20 interrupts, so 120, and an interrupt lasts 1193 / 1193182 s. 128 rows
  // come to 15360 interrupts or 15.358 s, against 15.360 s under the default rules: the three
  // decimals are just enough to tell the two modes apart.
  std::snprintf(duration, sizeof duration, "%.3f", 128 * 120 * 1193 / 1193182.0);
  EXPECT_NE(show_out.find(std::string("\nduration: ") + duration + "\n"), std::string::npos) << show_out;

  song.mod.signature = "";  // the older layout
  modplay::testing::WriteFile(dir_ / "old.mod", song.mod.Bytes());
  ASSERT_EQ(Run({.files = {(dir_ / "old.mod").string()}, .info = true}, &out, &err), 0) << err;
  EXPECT_NE(out.find("format: 15-sample\n"), std::string::npos) << out;
  // The older layout has no signature, so its line must be left out, not printed empty.
  EXPECT_EQ(out.find("signature"), std::string::npos) << out;
  // Kept because the next run overwrites the string.
  const std::string old_info = out;

  // Several files: a block each, in turn, separated by an empty line; one
  // that cannot be read is named and passed over.
  ASSERT_EQ(Run({.files = {(dir_ / "two.mod").string()}, .info = true}, &out, &err), 0) << err;
  const std::string two_info = out;
  const std::string absent = (dir_ / "absent.mod").string();
  // The absent file is given twice, first and between the two good ones. The run still prints both
  // good blocks, yet its exit code is 1.
  EXPECT_EQ(Run({.files = {absent, (dir_ / "two.mod").string(), absent, (dir_ / "old.mod").string()}, .info = true},
                &out, &err),
            1);
  // The empty line belongs between two printed blocks: the unreadable files must add neither a
  // leading nor a second separator.
  EXPECT_EQ(out, two_info + "\n" + old_info);
  const std::string says = "modplay: cannot open " + absent + ": No such file or directory\n";
  EXPECT_EQ(err, says + says);
}

// Covers failures of opening or reading the file, before its contents can be judged. The reasons
// are the system's own error texts, and /proc makes the last case one for Linux.
TEST_F(ModplayProgram, FilesThatCannotBePlayedAreNamedInOneLine) {
  modplay::testing::WriteFile(dir_ / "empty.mod", {});
  struct Case {
    fs::path file;
    std::string says;
  };
  const Case cases[] = {
      {dir_ / "absent.mod", "cannot open " + (dir_ / "absent.mod").string() + ": No such file or directory"},
      {dir_, "cannot open " + dir_.string() + ": Is a directory"},
      {dir_ / "empty.mod", (dir_ / "empty.mod").string() + ": the file is empty"},
      // Opens, but reading it fails (as root too).
      {"/proc/self/mem", "cannot read /proc/self/mem: Input/output error"},
  };
  for (const Case& c : cases) {
    // Playing and --info must refuse the file in the same words. The WAV name is passed in both
    // runs, so that its absence afterwards shows that no output file is created for a module that
    // could not be read.
    for (bool info : {false, true}) {
      std::string out, err;
      EXPECT_EQ(Run({.files = {c.file.string()}, .wav = (dir_ / "o.wav").string(), .info = info}, &out, &err), 1);
      EXPECT_EQ(err, "modplay: " + c.says + "\n");
      EXPECT_EQ(out, "");
      EXPECT_FALSE(fs::exists(dir_ / "o.wav"));
    }
  }
}

// A 15-sample module of two patterns and three samples (1000, 2000 and
// 600 bytes, the last two looping), for breaking one field at a time.
modplay::testing::ModBuilder FifteenSampleSong() {
  // Returned by value, so a caller can spoil its copy without affecting the next case.
  modplay::testing::ModBuilder mod = SongBuilder(2).mod;
  mod.signature = "";
  return mod;
}

// The wording matters to the expected reason. Read as a 15-sample header, bytes 42 and 43 are
// sample 1's length: "s," is 0x732C, or 29484 words, which is within the limit. Byte 44 is its
// finetune: a space, 32, which is not. Another sentence could fail at another field. The text is
// made at least 1500 bytes long so that it is not refused for being shorter than a header.
std::vector<uint8_t> TextFile() {
  std::string text;
  while (text.size() < 1500) text += "A MOD module is a header, patterns of notes, and the samples they play.\n";
  return {text.begin(), text.end()};
}

std::vector<uint8_t> PngFile() {
  // The length 29 is given explicitly because the bytes contain zeros, at the first of which a
  // plain C string would end.
  const std::string start("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x40\0\0\0\x40\x08\x06\0\0\0", 29);
  std::vector<uint8_t> png(start.begin(), start.end());
  // Filler that is the same on every run, so the reason is too. Sample 1's length lies at bytes 42
  // and 43, which are k = 13 and 14: 13 * 13 + 5 = 174 and 14 * 13 + 5 = 187, together 174 * 256 +
  // 187 = 44731 words, the number in the expected message.
  for (uint32_t k = 0; png.size() < 1200; ++k) png.push_back(static_cast<uint8_t>(k * 13 + 5));
  return png;
}

// Each file has no known signature, so it is checked as a 15-sample module, and the message must
// name the first thing that does not fit. Most cases lie one step beyond a limit; the test after
// this one takes values on the limits and expects them to play.
TEST_F(ModplayProgram, AFileThatIsNotAModuleIsRefusedWithTheReason) {
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"one-byte", {'M'}, "at 1 byte it is shorter than the 600 of a 15-sample header"},
      {"short", std::vector<uint8_t>(599, 0), "at 599 bytes it is shorter than the 600 of a 15-sample header"},
      {"text", TextFile(), "sample 1's finetune 32 is not 0..15"},
      {"png", PngFile(), "sample 1's length 44731 words is above 32768"},
  };
  // A 15-sample header with one field out of its range.
  auto broken = [&](const std::string& name, const std::string& reason, void (*change)(modplay::testing::ModBuilder&)) {
    // Starts from a new, valid module each time, so the reported reason can come from the one
    // changed field alone. The change is passed as a plain function pointer, so these lambdas
    // cannot capture anything.
    modplay::testing::ModBuilder mod = FifteenSampleSong();
    change(mod);
    cases.push_back({name, mod.Bytes(), reason});
  };
  broken("length", "sample 2's length 32769 words is above 32768", [](auto& m) { m.samples[1].words = 32769; });
  broken("finetune", "sample 1's finetune 16 is not 0..15", [](auto& m) { m.samples[0].finetune = 16; });
  broken("volume", "sample 3's volume 65 is above 64", [](auto& m) { m.samples[2].volume = 65; });
  // 500 + 101 = 601, one byte beyond the sample's 600.
  broken("loop-end", "sample 3's loop, 500 + 101 bytes, is not within its 600 bytes", [](auto& m) {
    m.samples[2].loop_start = 500;
    m.samples[2].loop_length = 101;
  });
  // The start is checked even when the loop's length is 0: 1001 lies beyond the 1000 bytes,
  // whereas a start exactly at the sample's end passes in the next test.
  broken("loop-start", "sample 1's loop, 1001 + 0 bytes, is not within its 1000 bytes",
         [](auto& m) { m.samples[0].loop_start = 1001; });
  broken("no-song", "its song length 0 is not 1..128", [](auto& m) { m.song_length = 0; });
  broken("long-song", "its song length 129 is not 1..128", [](auto& m) { m.song_length = 129; });
  // Order entries past the song's length count: the loader reads their patterns.
  broken("order", "its order entry 127 is 128, not below 128", [](auto& m) { m.orders[127] = 128; });
  std::vector<uint8_t> cut = FifteenSampleSong().Bytes();
  // A pattern is 64 rows of 4 channels at 4 bytes, 1024 bytes. The header and two patterns need
  // 600 + 2048 = 2648, and one byte less is refused: patterns must be complete, while sample data
  // may be missing.
  cut.resize(600 + 2 * 1024 - 1);
  cases.push_back({"cut", cut, "at 2647 bytes it is shorter than the 2648 of its header and 2 patterns"});
  // A 31-sample module whose signature the loader does not know is read
  // as a 15-sample one; the 16th sample's name is no song length.
  SongBuilder other(1);
  // In the 15-sample layout the song length is at byte 20 + 15 * 30 = 470. In this 31-sample file
  // that byte is the first of the 16th sample's name, which is 0 here.
  other.mod.signature = "M!K!";
  cases.push_back({"other-signature", other.mod.Bytes(), "its song length 0 is not 1..128"});

  for (const Case& c : cases) {
    fs::path file = dir_ / (c.name + ".mod");
    modplay::testing::WriteFile(file, c.bytes);
    for (bool info : {false, true}) {
      std::string out, err;
      // Run with and without --info: both must end with 1, give the same single line and leave no
      // WAV file behind.
      EXPECT_EQ(Run({.files = {file.string()}, .wav = (dir_ / "o.wav").string(), .info = info}, &out, &err), 1)
          << c.name;
      EXPECT_EQ(err, "modplay: " + file.string() + ": not a MOD module (no known signature, and " + c.reason + ")\n");
      EXPECT_EQ(out, "");
      EXPECT_FALSE(fs::exists(dir_ / "o.wav")) << c.name;
    }
  }
}

TEST_F(ModplayProgram, AFifteenSampleModuleAtTheEdgesOfItsRangesPlays) {
  // The largest sample, looping up to its last byte, at the highest volume
  // and finetune; empty samples with the usual one-word "no loop"; all 128
  // positions on 128 patterns; and no sample data at all (cut short).
  modplay::testing::ModBuilder mod;
  mod.signature = "";
  // Sample 1 has 32768 words, 65536 bytes, and its loop ends exactly there: 65000 + 536. Sample 2
  // is empty yet has a loop length of 1, which must be accepted although 0 + 1 is beyond its 0
  // bytes. Sample 3 is one word long and its loop starts at byte 2, right at its end, with length
  // 0.
  mod.samples = {{.words = 32768, .finetune = 15, .volume = 64, .loop_start = 65000, .loop_length = 536},
                 {.words = 0, .volume = 0, .loop_length = 1},
                 {.words = 1, .loop_start = 2, .loop_length = 0}};
  mod.song_length = 128;
  // The orders run from 0 to 127, so the highest pattern number makes the module need all 128
  // patterns.
  for (int k = 0; k < 128; ++k) mod.orders[k] = static_cast<uint8_t>(k);
  modplay::testing::WriteFile(dir_ / "edges.mod", mod.Bytes());
  // 600 + 131072 = 131672 bytes: confirms that the builder appended no sample data, as the case
  // intends.
  ASSERT_EQ(fs::file_size(dir_ / "edges.mod"), 600u + 128 * 1024);
  std::string out, err;
  ASSERT_EQ(Run({.files = {(dir_ / "edges.mod").string()}, .info = true}, &out, &err), 0) << err;
  EXPECT_NE(out.find("format: 15-sample\n"), std::string::npos) << out;
  EXPECT_NE(out.find("song length: 128\n"), std::string::npos) << out;
  EXPECT_NE(out.find("patterns: 128\n"), std::string::npos) << out;
  // Passing the check is not enough: half a second is rendered as well, to show that the same file
  // also gets through loading and playing.
  ASSERT_EQ(
      Run({.files = {(dir_ / "edges.mod").string()}, .wav = (dir_ / "o.wav").string(), .seconds = 0.5, .rate = 8000},
          &out, &err),
      0)
      << err;
  EXPECT_TRUE(fs::exists(dir_ / "o.wav"));
}

// Uses the text that the test above sees refused. With force_15 set the check's verdict no longer
// stops the run; playing it prints one line saying so, and the exit code stays 0.
TEST_F(ModplayProgram, ForceFifteenPlaysAndTellsWhatTheCheckRefuses) {
  modplay::testing::WriteFile(dir_ / "notes.txt", TextFile());
  const std::string file = (dir_ / "notes.txt").string();
  std::string out, err;
  ASSERT_EQ(Run({.files = {file}, .info = true, .force_15 = true}, &out, &err), 0) << err;
  EXPECT_NE(out.find("\nformat: 15-sample\nchannels: 4\n"), std::string::npos) << out;
  ASSERT_EQ(Run({.files = {file}, .wav = (dir_ / "o.wav").string(), .seconds = 0.5, .rate = 8000, .force_15 = true},
                &out, &err),
            0)
      << err;
  EXPECT_EQ(err, "modplay: " + file + " has no 31-sample signature; playing it as a 15-sample module\n");
  // 0.5 s at 8000 Hz is 4000 frames of 4 bytes (two channels of 16 bits) after a 44-byte header,
  // 16044 bytes.
  EXPECT_EQ(fs::file_size(dir_ / "o.wav"), 44u + 4 * 4000);
}

// Every real module of the corpus (scripts/fetch-corpus.sh) looks like one.
TEST(ModuleCheck, EveryModuleOfTheCorpusPasses) {
  // ORB_CORPUS_DIR wins over ORB_BUILD_DIR, and a variable set to an empty text counts as not set.
  // With neither, the path stays empty and the test is skipped, not failed, since the modules are
  // fetched separately.
  fs::path dir;
  if (const char* d = std::getenv("ORB_CORPUS_DIR"); d && *d)
    dir = d;
  else if (const char* b = std::getenv("ORB_BUILD_DIR"); b && *b)
    dir = fs::path(b) / "corpus";
  std::vector<fs::path> mods;
  std::error_code ec;
  // The overload with an error code gives false for a missing folder instead of throwing, which
  // leads to the skip below.
  if (!dir.empty() && fs::is_directory(dir, ec))
    for (const auto& e : fs::directory_iterator(dir, ec))
      if (e.is_regular_file() && e.path().extension() == ".mod") mods.push_back(e.path());
  if (mods.empty())
    GTEST_SKIP() << "no modules in the corpus folder '" << dir.string()
                 << "': run scripts/fetch-corpus.sh (it fills $ORB_CORPUS_DIR, else build/corpus)";
  for (const fs::path& mod : mods) {
    std::ifstream in(mod, std::ios::binary);
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    // Asked twice: with the whole file, then with no more than its first kModuleCheckBytes bytes
    // but the full size alongside. Both must accept it, so a caller can judge a module without
    // having read its samples. The minimum keeps the span within a file shorter than that.
    EXPECT_EQ(modplay::NotAModuleReason(bytes, bytes.size()), "") << mod.filename();
    EXPECT_EQ(modplay::NotAModuleReason({bytes.data(), std::min<size_t>(bytes.size(), modplay::kModuleCheckBytes)},
                                        bytes.size()),
              "")
        << mod.filename();
  }
}

// Four places where no file can be created: a folder that does not exist, a name that is itself a
// folder, a path that leads through an ordinary file, and /proc. The folder must be reported as
// not writable, not as an existing file that --force could overwrite.
TEST_F(ModplayProgram, AWavThatCannotBeWrittenIsNamedBeforeAnythingPlays) {
  modplay::testing::WriteFile(dir_ / "one.mod", SongBuilder(1).mod.Bytes());
  modplay::testing::WriteFile(dir_ / "plain", {1, 2, 3});
  fs::create_directories(dir_ / "folder.wav");
  for (const fs::path& wav :
       {dir_ / "absent" / "o.wav", dir_ / "folder.wav", dir_ / "plain" / "o.wav", fs::path("/proc/modplay.wav")}) {
    std::string out, err;
    EXPECT_EQ(Run({.files = {(dir_ / "one.mod").string()}, .wav = wav.string()}, &out, &err), 1) << wav;
    // Compares just the beginning, because the system's reason after the colon differs between the
    // four; the next line checks that nothing else was said.
    EXPECT_EQ(err.rfind("modplay: cannot write " + wav.string() + ": ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// A module that uses all 31 sample records, with notes of the first and
// the last samples on every channel, for cutting short.
std::vector<uint8_t> ThirtyOneSampleSong() {
  SongBuilder song(2);
  // The builder already has samples 1 to 3. The added ones are 24 to 51 words long with volumes 8
  // to 62, so the lengths all differ and the volumes stay within the limit of 64.
  for (uint8_t i = 4; i <= 31; ++i)
    song.AddSample({.words = static_cast<uint16_t>(20 + i), .volume = static_cast<uint8_t>(i * 2)}, i);
  // The notes start on rows 0, 4, 8 and 12, one channel after another: samples 1 to 4 in the first
  // pattern and 28 to 31 in the second.
  for (uint16_t ch = 0; ch < 4; ++ch) {
    song.Set(0, static_cast<uint16_t>(4 * ch), ch, {static_cast<uint8_t>(1 + ch), 428});
    song.Set(1, static_cast<uint16_t>(4 * ch), ch, {static_cast<uint8_t>(28 + ch), 214});
  }
  return song.mod.Bytes();
}

// Renders a module cut at many places and the same bytes filled up with zeros to the full length,
// and expects identical WAV files. That holds whether the cut falls in the header, the patterns or
// the sample data, and also where the loss of the signature changes the layout in which the file
// is read.
TEST_F(ModplayProgram, AFileCutShortAnywherePlaysAsIfTheRestWereZeros) {
  const std::vector<uint8_t> full = ThirtyOneSampleSong();
  // The 31-sample header is 20 bytes of title, 31 records of 30, the song length, the restart
  // byte, 128 orders and 4 signature bytes: 1084. The two patterns follow, so the sample data
  // begins at 3132.
  const size_t patterns = 1084 + 2 * 1024;
  // After the title; within and after each sample record; after the song
  // length, the restart byte, the order table and the signature; within and
  // after the patterns; within the first and the last sample's data.
  std::vector<size_t> cuts = {1, 20};
  // The first cut of each pair leaves the 22 bytes of the name and one byte of the two-byte
  // length, splitting that number; the second falls at the record's end. The last one is 20 + 30 *
  // 31 = 950.
  for (size_t i = 0; i < 31; ++i) cuts.insert(cuts.end(), {20 + 30 * i + 23, 20 + 30 * (i + 1)});
  // 951 and 952 are just after the song length and the restart byte, 1000 is inside the order
  // table, 1080 at its end and 1082 halfway through the signature. 1084 + 517 falls in row 32 of
  // the first pattern (512 bytes in), inside the second channel's cell.
  cuts.insert(cuts.end(), {951, 952, 1000, 1080, 1082, 1084, 1084 + 517, patterns, patterns + 300, full.size() - 30,
                           full.size() - 1});
  // Gives the WAV's bytes, or a text with the exit code when the run fails, so a failure shows up
  // in the comparison. Overwriting is allowed because the loop reuses the same two names for every
  // cut.
  auto render = [&](const std::vector<uint8_t>& bytes, const char* name, std::string* err) {
    modplay::testing::WriteFile(dir_ / name, bytes);
    std::string out;
    fs::path wav = dir_ / (std::string(name) + ".wav");
    int rc = Run({.files = {(dir_ / name).string()},
                  .wav = wav.string(),
                  .force = true,
                  .seconds = 3,
                  .rate = 8000,
                  .force_15 = true},
                 &out, err);
    return rc == 0 ? ReadFile(wav) : "exit code " + std::to_string(rc);
  };
  std::string err;
  // Makes sure that the module sounds different from plain zeros; if it did not, equal WAV files
  // below would prove nothing.
  ASSERT_NE(render(full, "full.mod", &err), render(std::vector<uint8_t>(full.size(), 0), "zeros.mod", &err));
  for (size_t cut : cuts) {
    std::vector<uint8_t> cut_short(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    std::vector<uint8_t> padded = cut_short;
    padded.resize(full.size(), 0);
    std::string cut_err, padded_err;
    std::string heard = render(cut_short, "cut.mod", &cut_err);
    EXPECT_EQ(heard, render(padded, "padded.mod", &padded_err)) << "cut at " << cut << ": " << cut_err;
    // Needed beside the comparison above: if both runs failed with the same code, their texts
    // would be equal too.
    EXPECT_EQ(heard.rfind("exit code", 0), std::string::npos) << "cut at " << cut << ": " << cut_err;
    // Cut before the signature's end, it is read as a 15-sample module,
    // whose header makes no sense: without --force-15 it is not played.
    EXPECT_EQ(cut_err.find("15-sample") != std::string::npos, cut < 1084) << cut;
    EXPECT_EQ(modplay::NotAModuleReason(cut_short, cut_short.size()).empty(), cut >= 1084) << cut;
  }
}

// Without --seconds the WAV stops where the song would start over; with it the length is the one
// asked for, even beyond that point.
TEST_F(ModplayProgram, WavToTheSongsEndOrForSeconds) {
  SongBuilder song(1);
  modplay::testing::Cell note{2, 428};
  song.Set(0, 0, 0, note);
  modplay::testing::WriteFile(dir_ / "one.mod", song.mod.Bytes());
  // Frames are what is left after the 44-byte header, at 4 bytes each.
  auto frames = [&](const fs::path& wav) { return (fs::file_size(wav) - 44) / 4; };
  std::string out, err;
  ASSERT_EQ(Run({.files = {(dir_ / "one.mod").string()}, .wav = (dir_ / "end.wav").string(), .rate = 8000}, &out, &err),
            0)
      << err;
  // 64 rows of 120 ms after the first tick at 21 interrupts: the repeated
  // row's tick is the 385th, at the first interrupt at or after its exact
  // time (a tick is 5 x 1193182 / (2 x 125 x 1193) interrupts); then the
  // five interrupts until it would be heard.
  const int64_t repeated_at = (int64_t{385} * 5 * 1193182 + 2 * 125 * 1193 - 1) / (2 * 125 * 1193);
  // In numbers: 385 * 5 * 1193182 = 2296875350, already too large for a signed 32-bit integer,
  // hence the int64_t. Divided by 298250 that is 7701.17, and the divisor less one added
  // beforehand rounds it up to 7702. With the five interrupts, 7707 * 1193 / 1193182 is about
  // 7.706 s, or some 61647 frames at 8000 Hz.
  double seconds = static_cast<double>(repeated_at + 5) * 1193 / 1193182.0;
  EXPECT_NEAR(static_cast<double>(frames(dir_ / "end.wav")), seconds * 8000, 2);
  ASSERT_EQ(
      Run({.files = {(dir_ / "one.mod").string()}, .wav = (dir_ / "long.wav").string(), .seconds = 10.5, .rate = 8000},
          &out, &err),
      0);
  EXPECT_NEAR(static_cast<double>(frames(dir_ / "long.wav")), 10.5 * 8000, 2);  // past the end: the song loops
}

}  // namespace
}  // namespace apps
