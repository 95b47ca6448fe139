// The title and status lines modplay draws on a terminal: what they hold,
// and the status line within the terminal's width, whatever the names.
#include "apps/modplay/status_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "apps/modplay/text_columns.h"
#include "host/os/standard_streams.h"

namespace {

using apps::PlayStatus;
using apps::PlayTitle;
using apps::StatusLine;
using apps::TextColumns;

// The song's own name and the file's place in a list stay unset, so these tests see what the
// status line makes of the file name alone.
PlayTitle Title(std::string file) { return {.file = std::move(file), .format = "M.K. 31-sample", .channels = 4}; }

// Everything the line can hold: paused, channels 2 and 4 muted, a gain.
PlayStatus Busy() {
  // Bits 1 and 3 of the mask are the channels shown as 2 and 4, and 83.9 and 391.3 seconds come
  // out as 1:23 and 6:31, fractions dropped.
  return {.position = 12,
          .song_length = 37,
          .pattern = 14,
          .row = 32,
          .elapsed = 83.9,
          .total = 391.3,
          .paused = true,
          .muted = 0b1010,
          .gain_db = 3};
}

// As the width falls, labels and gaps shrink first, then the name is cut in its middle, keeping
// its extension. The row goes next, then the pattern, then the name together with the total time.
// The gain, the muted channels' numbers, the "pos" label and the elapsed time follow, and what
// still doesn't fit is cut at its end.
TEST(StatusLine, ShortensInAFixedOrderKeepingTheMostImportant) {
  const PlayTitle title = Title("bugsquish-adventures.mod");
  struct Case {
    // The terminal's full width; the line may fill one column less. The long form takes 103
    // columns, so 100 already needs the short one, which takes exactly the 79 that a width of 80
    // allows.
    size_t width;
    const char* line;
  };
  const Case cases[] = {
      {200, "bugsquish-adventures.mod  position 12/37  pattern 14  row 32  1:23 / 6:31  paused  mute 2,4  gain +3 dB"},
      // Shorter labels and spaces rather than a cut name; at 80, 79 columns.
      {100, "bugsquish-adventures.mod pos 12/37 pat 14 row 32 1:23/6:31 paused mute 2,4 +3dB"},
      {80, "bugsquish-adventures.mod pos 12/37 pat 14 row 32 1:23/6:31 paused mute 2,4 +3dB"},
      {70, "bugs~tures.mod pos 12/37 pat 14 row 32 1:23/6:31 paused mute 2,4 +3dB"},
      {60, "bug~res.mod pos 12/37 pat 14 1:23/6:31 paused mute 2,4 +3dB"},
      {50, "bu~s.mod pos 12/37 1:23/6:31 paused mute 2,4 +3dB"},
      {40, "pos 12/37 1:23 paused mute 2,4 +3dB"},
      {30, "pos 12/37 1:23 paused mute"},
      {20, "12/37 paused mute"},
      {15, "12/37 paused m"},
      {10, "12/37 pau"},
      {5, "12/3"},
      {1, ""},
      {0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusLine(title, Busy(), c.width), c.line) << c.width;
}

TEST(StatusLine, ShowsTheMarksOnlyWhenThereIsSomethingToMark) {
  struct Case {
    PlayStatus status;
    const char* line;
  };
  // Numbers are padded so the line keeps its length as the song plays: the position to the digits
  // of the song's length (7 of 100 gets two extra spaces), pattern and row to two. Mask 0x80 is
  // bit 7, shown as channel 8.
  const Case cases[] = {
      // The song's length in time not known.
      {{.position = 0, .song_length = 5, .elapsed = 0.5}, "a.mod  position 0/5  pattern  0  row  0  0:00"},
      {{.position = 3, .song_length = 5, .elapsed = 59.99, .total = 60, .muted = 0x80, .gain_db = -2},
       "a.mod  position 3/5  pattern  0  row  0  0:59 / 1:00  mute 8  gain -2 dB"},
      {{.position = 7, .song_length = 100, .pattern = 99, .row = 63, .elapsed = 4500, .total = 4600},
       "a.mod  position   7/100  pattern 99  row 63  75:00 / 76:40"},
  };
  // At 200 columns nothing has to be shortened, so only the status decides what appears.
  for (const Case& c : cases) EXPECT_EQ(StatusLine(Title("a.mod"), c.status, 200), c.line);
}

// Names of every kind, at every width: never the last column (where the
// terminal would wrap), nothing that is no printable UTF-8, and the
// position kept as long as it fits.
TEST(StatusLine, NeverReachesTheLastColumnWhateverTheName) {
  const std::string names[] = {
      "a.mod",
      "/home/someone/music/a rather long folder name/and an even longer module name.mod",
      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\xad\x8c.mod",  // wide: two columns each
      "cafe\xcc\x81 Ü\xf0\x9f\x8e\xb5 mu\xcc\x88sic.mod",                  // combining marks, an emoji
      "new\nline\x1b[2J\tand\x7f\xc2\x9b bytes \xff\xfe.mod",              // controls, C1, not UTF-8
  };
  for (const std::string& name : names) {
    for (size_t width = 0; width <= 130; ++width) {
      const std::string line = StatusLine(Title(name), Busy(), width);
      // Width 0 needs its own bound: the subtraction is unsigned and would wrap to a huge limit
      // that any line meets.
      EXPECT_LE(TextColumns(line), width > 0 ? width - 1 : 0) << width << " " << line;
      // A line that comes back unchanged holds nothing PrintableName would have to replace.
      EXPECT_EQ(host::PrintableName(line), line) << width;
      // "12/37" takes five columns and the last one stays free; from width 7 on there is room for
      // it.
      if (width > 6) {
        EXPECT_NE(line.find("12/37"), std::string::npos) << width << " " << line;
      }
    }
  }
}

TEST(TitleLine, NamesTheFileItsSongItsFormatAndItsPlaceInTheList) {
  struct Case {
    PlayTitle title;
    const char* line;
  };
  // The index counts from 0, so 1 of 3 reads "file 2/3"; without a count that part is left out.
  // Control bytes in either name become visible escapes.
  const Case cases[] = {
      {{.file = "a.mod", .title = "circus hiscore", .format = "M.K. 31-sample", .channels = 4},
       "a.mod: circus hiscore (M.K. 31-sample, 4 channels)"},
      {{.file = "b.mod", .format = "15-sample", .channels = 4, .file_index = 1, .file_count = 3},
       "b.mod (15-sample, 4 channels), file 2/3"},
      {{.file = "c\x1b[2J.mod", .title = "two\nlines", .format = "8CHN 31-sample", .channels = 8},
       "c\\x1B[2J.mod: two\\x0Alines (8CHN 31-sample, 8 channels)"},
  };
  for (const Case& c : cases) EXPECT_EQ(apps::TitleLine(c.title), c.line);
}

TEST(TitleLine, OnATerminalItGivesUpTheFormatThenTheSongsNameThenItsEnd) {
  const PlayTitle t{.file = "a.mod",
                    .title = "circus hiscore",
                    .format = "M.K. 31-sample",
                    .channels = 4,
                    .file_index = 0,
                    .file_count = 2};
  // The whole line takes 60 columns. Dropping the format leaves 44, which fits the 49 allowed at
  // width 50; dropping the song's name leaves 28, for width 40. At 20 the end is cut after 19
  // columns.
  const std::pair<size_t, const char*> cases[] = {
      {80, "a.mod: circus hiscore (M.K. 31-sample, 4 channels), file 1/2"},
      {50, "a.mod: circus hiscore (4 channels), file 1/2"},
      {40, "a.mod (4 channels), file 1/2"},
      {20, "a.mod (4 channels),"},
      {1, ""},
  };
  for (const auto& [width, line] : cases) EXPECT_EQ(apps::TitleLine(t, width), line) << width;
}

TEST(ClockText, MinutesAndSecondsRoundedDown) {
  // Minutes run on past 59 with no hours field. Negative times and NaN read as zero; converting a
  // NaN to an integer is undefined in C++.
  const std::pair<double, const char*> cases[] = {
      {0, "0:00"},     {-1, "0:00"},    {59.99, "0:59"},        {60, "1:00"},
      {391.3, "6:31"}, {4500, "75:00"}, {std::nan(""), "0:00"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(apps::ClockText(seconds), text) << seconds;
}

TEST(TextColumns, CountsColumnsAndCutsBetweenCharacters) {
  struct Case {
    std::string text;
    size_t columns;
    // One limit for both cuts: FitColumns keeps text from the start, LastColumns from the end.
    size_t fit_to;
    std::string fits, last;
  };
  const std::string wide = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";  // three characters of two columns
  // A character that would straddle the limit is left out whole, so three columns of the wide text
  // hold one character and the result is narrower than asked. An accent stays with its letter,
  // whichever end is cut.
  const Case cases[] = {
      {"abc", 3, 2, "ab", "bc"},
      {"e\xcc\x81x", 2, 1, "e\xcc\x81", "x"},  // e and its accent, one column
      {wide, 6, 3, "\xe6\x97\xa5", "\xe8\xaa\x9e"},
      {"\xf0\x9f\x8e\xb5!", 3, 2, "\xf0\x9f\x8e\xb5", "!"},
      {"\xff\xfe", 2, 1, "\xff", "\xfe"},  // not UTF-8: a column a byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextColumns(c.text), c.columns) << c.text;
    EXPECT_EQ(apps::FitColumns(c.text, c.fit_to), c.fits) << c.text;
    EXPECT_EQ(apps::LastColumns(c.text, c.fit_to), c.last) << c.text;
  }
}

}  // namespace
