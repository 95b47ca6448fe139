/*
 * Checks the show's module as the composer makes it from the score, and the error messages of the
 * score parser. The fixture composes the score afresh and also loads the module from the build
 * folder; one test compares the two, and the others examine the fresh bytes. They read the MOD
 * layout by fixed offsets: sample headers from byte 20, song length and restart at 950 and 951,
 * orders at 952, the signature at 1080, patterns at 1084, then sample data. WalkSong follows the
 * song's timing and jumps without making sound.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/modcompose/module.h"
#include "tools/modcompose/score.h"

namespace {

// A file that can't be opened gives an empty string, which the callers' checks for emptiness rely
// on.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string EnvDir(const char* name, const char* fallback) {
  // A variable that is unset or set to nothing falls back to the path compiled in.
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// MOD words are stored high byte first: bytes 0x01 and 0xF4 give 500.
uint16_t Word(const std::vector<uint8_t>& m, size_t at) { return static_cast<uint16_t>(m[at] << 8 | m[at + 1]); }

// The module as the build wrote it, composed afresh from the score in the source tree.
class ShowModule : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string src = EnvDir("ORB_SOURCE_DIR", MODCOMPOSE_SOURCE_DIR);
    const std::string build = EnvDir("ORB_BUILD_DIR", MODCOMPOSE_BUILD_DIR);
    const std::string score = ReadFile(src + "/tools/modcompose/score.txt");
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can count on fresh_
    // having been composed. A missing built module is not checked here; only the test that
    // compares it does so.
    ASSERT_FALSE(score.empty());
    const modcompose::ComposeResult r = modcompose::ComposeModule(score);
    ASSERT_TRUE(r.ok) << r.error;
    fresh_ = r.bytes;
    const std::string built = ReadFile(build + "/orb!.mod");
    module_.assign(built.begin(), built.end());
  }
  std::vector<uint8_t> fresh_, module_;
};

struct SampleHeader {
  uint32_t length, loop_start, loop_length;
  uint8_t finetune, volume;
};

SampleHeader Sample(const std::vector<uint8_t>& m, int i) {
  // The title takes 20 bytes and each header 30. Here i counts from 0, so song sample 1 is i = 0,
  // and the last header, i = 30, ends at byte 949, just before the song length. Lengths are stored
  // in words and doubled to bytes.
  const size_t h = 20 + 30 * static_cast<size_t>(i);
  return {2u * Word(m, h + 22), 2u * Word(m, h + 26), 2u * Word(m, h + 28), m[h + 24], m[h + 25]};
}

TEST_F(ShowModule, BuildHoldsTheModuleOfTheScore) {
  ASSERT_FALSE(module_.empty()) << "orb!.mod is missing from the build folder";
  EXPECT_TRUE(module_ == fresh_) << "orb!.mod differs from what the score gives (" << module_.size() << " vs "
                                 << fresh_.size() << " bytes)";
}

TEST_F(ShowModule, HeaderDescribesAFourChannelModuleOf31Samples) {
  const std::vector<uint8_t>& m = fresh_;
  // Guards the fixed offsets read below, which go up to 1083.
  ASSERT_GT(m.size(), 1084u);
  EXPECT_EQ(std::string(m.begin() + 1080, m.begin() + 1084), "M.K.");
  const int song_length = m[950], restart = m[951];
  EXPECT_GE(song_length, 1);
  EXPECT_GT(restart, 0) << "the song should wrap past its intro";
  EXPECT_LT(restart, song_length);
  int patterns = 0;
  for (int i = 0; i < 128; ++i) {
    if (i >= song_length) {
      EXPECT_EQ(m[952 + i], 0) << "order entry " << i;
    }
    // The file holds patterns up to the highest one named in the orders, so orders 0, 2, 1 mean
    // three patterns.
    patterns = std::max(patterns, m[952 + i] + 1);
  }
  size_t sample_bytes = 0;
  for (int i = 0; i < 31; ++i) {
    const SampleHeader s = Sample(m, i);
    EXPECT_LE(s.volume, 64) << "sample " << i + 1;
    EXPECT_LE(s.finetune, 15) << "sample " << i + 1;
    EXPECT_LE(s.length, 65534u) << "sample " << i + 1;
    // A loop length of one word, 2 bytes, is how a MOD file marks a sample without a loop.
    if (s.loop_length > 2) {
      EXPECT_LE(s.loop_start + s.loop_length, s.length) << "sample " << i + 1;
    }
    sample_bytes += s.length;
  }
  // A pattern is 64 rows of 4 cells of 4 bytes, 1024 bytes. The exact total leaves no room for a
  // cut-off sample or trailing bytes.
  EXPECT_EQ(m.size(), 1084u + static_cast<size_t>(patterns) * 1024 + sample_bytes);
}

TEST_F(ShowModule, LoopsJoinWithoutAJump) {
  const std::vector<uint8_t>& m = fresh_;
  const size_t patterns = *std::max_element(m.begin() + 952, m.begin() + 1080) + 1u;
  size_t at = 1084 + patterns * 1024;
  int looped = 0;
  for (int i = 0; i < 31; ++i) {
    const SampleHeader s = Sample(m, i);
    if (s.loop_length > 2) {
      ++looped;
      auto v = [&](uint32_t k) { return static_cast<int>(static_cast<int8_t>(m[at + k])); };
      // The steepest step inside the loop is the measure for its seam: if neighbouring bytes
      // differ by up to 12, the step from the last loop byte back to the first may be 12 but not
      // 13.
      int steepest = 0;
      for (uint32_t k = s.loop_start + 1; k < s.loop_start + s.loop_length; ++k) {
        steepest = std::max(steepest, std::abs(v(k) - v(k - 1)));
      }
      EXPECT_LE(std::abs(v(s.loop_start) - v(s.loop_start + s.loop_length - 1)), steepest) << "sample " << i + 1;
    }
    // Sample data lies end to end in header order, so the offset must move on for samples without
    // a loop as well.
    at += s.length;
  }
  EXPECT_GE(looped, 4) << "bass, pads, lead and chip sustain by their loops";
}

struct Walk {
  double seconds = 0;
  std::set<std::string> commands;  // "0".."F", "E1".."EF"; F split into "Fspeed" / "Ftempo"
  std::set<int> periods, samples;
};

// Plays the song's rows (speed, tempo, breaks and jumps) until a row comes round again.
Walk WalkSong(const std::vector<uint8_t>& m) {
  Walk w;
  const int song_length = m[950], restart = m[951];
  // Playback starts at 6 ticks a row and 50 ticks a second, the rate that tempo 125 gives: 2 * 125
  // / 5.
  int pos = 0, row = 0, speed = 6, hz = 50;
  std::set<std::pair<int, int>> seen;
  // The insert fails once a position and row have been visited, which ends the walk. There are
  // finitely many such pairs, so it ends even when the song jumps back, and seconds covers the
  // intro and one round of the loop.
  while (seen.insert({pos, row}).second) {
    const size_t base = 1084 + static_cast<size_t>(m[952 + pos]) * 1024 + static_cast<size_t>(row) * 16;
    int next_pos = -1, break_row = -1;
    for (int c = 0; c < 4; ++c) {
      const uint8_t* cell = &m[base + 4 * c];
      // The sample number is split over two bytes. Cell 10 D6 2C 20 holds sample 0x12 = 18, period
      // 0x0D6 = 214, and effect C with parameter 32.
      const int sample = (cell[0] & 0xF0) | (cell[2] >> 4), period = (cell[0] & 0x0F) << 8 | cell[1];
      const int effect = cell[2] & 0x0F, p = cell[3];
      if (sample) w.samples.insert(sample);
      if (period) w.periods.insert(period);
      const char* hex = "0123456789ABCDEF";
      if (effect == 0x0E) {
        // The high digit of the parameter selects the extended command, so E with 0x93 is recorded
        // as "E9".
        w.commands.insert(std::string("E") + hex[p >> 4]);
      } else if (effect == 0x0F) {
        w.commands.insert(p <= 31 ? "Fspeed" : "Ftempo");
        if (p >= 1 && p <= 31) speed = p;
        // Integer division drops the fraction: tempo 128 gives 51 ticks a second.
        if (p >= 32) hz = 2 * p / 5;
      } else if (effect != 0 || p != 0) {
        // Effect 0 with parameter 0 is an empty cell, so "0" is recorded only when it has a
        // parameter.
        w.commands.insert(std::string(1, hex[effect]));
      }
      // Jumps are only noted here and carried out after the fourth channel, since the whole row
      // still plays. If two channels give one, the later channel wins.
      if (effect == 0x0B) next_pos = p;
      // The break row is written as two decimal digits, so 0x32 means row 32, not 50.
      if (effect == 0x0D) break_row = 10 * (p >> 4) + (p & 0x0F);
    }
    // A row lasts speed ticks: 6 / 50 = 0.12 seconds at the starting values.
    w.seconds += static_cast<double>(speed) / hz;
    if (next_pos >= 0 || break_row >= 0 || row == 63) {
      // A jump alone starts at row 0 of its target and a break alone goes to the next position;
      // together they give the target position and the row in it.
      pos = next_pos >= 0 ? next_pos : pos + 1;
      row = break_row >= 0 ? break_row : 0;
      if (pos >= song_length) pos = restart;
    } else {
      ++row;
    }
  }
  return w;
}

TEST_F(ShowModule, PlaysAboutNinetySecondsUsingEveryCommand) {
  const Walk w = WalkSong(fresh_);
  EXPECT_GT(w.seconds, 85.0);
  EXPECT_LT(w.seconds, 95.0);
  for (const char* c : {"0", "1", "2", "3", "4", "9", "A", "B", "C", "D", "Fspeed", "Ftempo", "E1", "E2", "E9", "EA",
                        "EB", "EC", "ED"}) {
    EXPECT_TRUE(w.commands.count(c)) << "command " << c << " is never played";
  }
  // These are the periods written in the cells, before any slide, so each must be an exact entry
  // of the composer's note table.
  for (int p : w.periods) {
    EXPECT_TRUE(std::find(modcompose::kNotePeriods.begin(), modcompose::kNotePeriods.end(), p) !=
                modcompose::kNotePeriods.end())
        << "period " << p;
  }
  for (int s : w.samples) EXPECT_GT(Sample(fresh_, s - 1).length, 0u) << "sample " << s << " is played but empty";
}

TEST(ParseScore, ReportsTheLineOfAMistake) {
  const std::string head =
      "title t\norder 0\nrestart 0\ninstrument 1 beep tone\ntrack t 4\n 0 C-2 beep\npattern 0\n 0: t\n";
  ASSERT_TRUE(modcompose::ParseScore(head).ok) << modcompose::ParseScore(head).error;
  struct Case {
    std::string text;
    std::string error;
  };
  // A track of 4 has rows 0 to 3, which puts row 4 beyond it. The range 0-2 already covers row 1,
  // and 17 tracks of 4 rows need 68 rows where a pattern has 64. A missing pattern is reported
  // without a line number.
  const Case cases[] = {
      {head + "track u 4\n 4 C-2 beep\n", "line 10: row beyond"},
      {head + "track u 4\n 0 H-2 beep\n", "line 10: bad note"},
      {head + "track u 4\n 0 C-2 boop\n", "line 10: unknown instrument"},
      {head + "track u 4\n 0 C-2 beep A4\n", "line 10: bad effect"},
      {head + "track u 4\n 0-2 C-2 beep\n 1 D-2\n", "line 11: row 1 given twice"},
      {head + "pattern 1\n 0: t+30\n", "line 10: track 't' moved by 30"},
      {head + "pattern 1\n 0: t t t t t t t t t t t t t t t t t\n", "line 10: channel 0 runs past"},
      {head + "order 5\n", "pattern 1 is not defined"},
  };
  for (const Case& c : cases) {
    const modcompose::ParseResult r = modcompose::ParseScore(c.text);
    EXPECT_FALSE(r.ok) << c.error;
    // Only the start of the message is compared, so its remaining words may change freely.
    EXPECT_EQ(r.error.substr(0, c.error.size()), c.error) << r.error;
  }
  const modcompose::ComposeResult typo = modcompose::ComposeModule(head + "instrument 2 buzz tone volme=30\n");
  EXPECT_FALSE(typo.ok);
  EXPECT_NE(typo.error.find("has no parameter 'volme'"), std::string::npos) << typo.error;
}

}  // namespace
