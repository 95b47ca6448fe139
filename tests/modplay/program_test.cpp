// The `modplay` program: its command line, --info, its errors and --wav.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "host/modplay_run.h"
#include "tests/modplay/support/play_fixture.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using modplay::testing::SongBuilder;

// Covers the program at two levels: ParseModplayOptions gets bare argument lists, while RunModplay
// gets option structs filled in directly, so the run tests do not go through the parser. The run
// tests share a fixture that gives each of them a folder and captures both output streams as text.
// Songs are built in code, written to that folder and then named to the program by path.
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
      {{"a.mod", "b.mod"}, false},
      {{"a.mod", "--seconds", "0"}, false},
      {{"a.mod", "--seconds"}, false},
      {{"a.mod", "--rate", "48000.5"}, false},
      {{"a.mod", "--rate", "1000"}, false},
      {{"a.mod", "--loud"}, false},
  };
  for (const auto& c : cases) {
    std::string error;
    auto o = ParseModplayOptions(c.args, &error);
    EXPECT_EQ(o.has_value(), c.ok) << ::testing::PrintToString(c.args) << ": " << error;
    // A refused command line must also leave a reason; for an accepted one the text only serves
    // the failure message above.
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
    }
  }
  std::string error;
  auto o = ParseModplayOptions({"a.mod", "--wav", "o.wav", "--seconds", "2.5", "--rate", "22050"}, &error);
  EXPECT_EQ(o->file, "a.mod");
  EXPECT_EQ(o->wav, "o.wav");
  EXPECT_DOUBLE_EQ(*o->seconds, 2.5);
  EXPECT_EQ(o->rate, 22050u);
}

class ModplayProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The running test's name is part of the path, so tests of this fixture do not find each
    // other's files.
    dir_ = fs::path(::testing::TempDir()) /
           ("modplay-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Runs the program; its standard output and error as text.
  int Run(const ModplayOptions& o, std::string* out, std::string* err) {
    // A tmpfile is open for both writing and reading, so Slurp can read back through the same
    // handle; closing it there also deletes it.
    std::FILE* fo = std::tmpfile();
    std::FILE* fe = std::tmpfile();
    int rc = RunModplay(o, fo, fe);
    *out = Slurp(fo);
    *err = Slurp(fe);
    return rc;
  }
  static std::string Slurp(std::FILE* f) {
    // The position stands after the last byte written, and C requires a reposition between writing
    // and reading a stream.
    std::rewind(f);
    std::string s;
    // An int keeps EOF apart from a byte of 0xFF, which a char could not.
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    std::fclose(f);
    return s;
  }
  fs::path dir_;
};

TEST_F(ModplayProgram, InfoOfBothLayouts) {
  // Two patterns of 64 rows at speed 6 and 50 Hz: 128 rows of 120 ms, as
  // the player's 1000.15 Hz timer counts them.
  SongBuilder song(2);
  modplay::testing::WriteFile(dir_ / "two.mod", song.mod.Bytes());
  std::string out, err;
  ASSERT_EQ(Run({.file = (dir_ / "two.mod").string(), .info = true}, &out, &err), 0) << err;
  char duration[32];
  // The product 18324480 still fits an int and is divided as a double: 15.358 s, where a plain 128
  // * 120 ms would give 15.360.
  std::snprintf(duration, sizeof duration, "%.3f", 128 * 120 * 1193 / 1193182.0);
  EXPECT_EQ(out, std::string("format: 31-sample\nsignature: M.K.\nchannels: 4\nsamples: 3\nsong length: 2\n"
                             "patterns: 2\nduration: ") +
                     duration + "\n");

  song.mod.signature = "";  // the older layout
  modplay::testing::WriteFile(dir_ / "old.mod", song.mod.Bytes());
  ASSERT_EQ(Run({.file = (dir_ / "old.mod").string(), .info = true}, &out, &err), 0) << err;
  EXPECT_NE(out.find("format: 15-sample\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("signature"), std::string::npos) << out;
}

TEST_F(ModplayProgram, Errors) {
  std::string out, err;
  EXPECT_EQ(Run({.file = (dir_ / "absent.mod").string(), .info = true}, &out, &err), 1);
  EXPECT_EQ(err, "modplay: cannot open " + (dir_ / "absent.mod").string() + ": No such file or directory\n");
  // A directory fails with the read message, not the open one, and the failed run must leave no
  // output file.
  EXPECT_EQ(Run({.file = dir_.string(), .wav = (dir_ / "o.wav").string()}, &out, &err), 1);
  EXPECT_EQ(err, "modplay: cannot read " + dir_.string() + ": Is a directory\n");
  EXPECT_FALSE(fs::exists(dir_ / "o.wav"));
}

TEST_F(ModplayProgram, WavToTheSongsEndOrForSeconds) {
  SongBuilder song(1);
  modplay::testing::Cell note{2, 428};
  song.Set(0, 0, 0, note);
  modplay::testing::WriteFile(dir_ / "one.mod", song.mod.Bytes());
  // Takes off a 44-byte header and counts 4 bytes a frame, as in 16-bit stereo.
  auto frames = [&](const fs::path& wav) { return (fs::file_size(wav) - 44) / 4; };
  std::string out, err;
  ASSERT_EQ(Run({.file = (dir_ / "one.mod").string(), .wav = (dir_ / "end.wav").string(), .rate = 8000}, &out, &err), 0)
      << err;
  // 64 rows of 120 ms after the first tick at 21 interrupts, and the five
  // interrupts until the repeated row would be heard.
  double seconds = (21 + 64 * 120 + 5) * 1193 / 1193182.0;
  // 7706 interrupts last about 7.705 s, or some 61639 frames at 8000 Hz.
  EXPECT_NEAR(static_cast<double>(frames(dir_ / "end.wav")), seconds * 8000, 2);
  ASSERT_EQ(
      Run({.file = (dir_ / "one.mod").string(), .wav = (dir_ / "long.wav").string(), .seconds = 10.5, .rate = 8000},
          &out, &err),
      0);
  EXPECT_NEAR(static_cast<double>(frames(dir_ / "long.wav")), 10.5 * 8000, 2);  // past the end: the song loops
}

}  // namespace
}  // namespace host
