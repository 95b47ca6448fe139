// orb's command line, read in the process: the options each line sets, the
// reason each bad line is refused, and the help written from the same table.
#include "apps/orb/orb_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/apps/support/help_listing.h"

namespace apps {
namespace {

using Output = OrbOptions::Output;

// Each row pairs a command line with a check of the options parsed from it. The loop at the end
// parses every row afresh, so rows share no state and can be added, removed or reordered freely.
// The first row is the empty line and pins the defaults.
TEST(OrbOptions, GoodLinesSetTheirFields) {
  struct Case {
    std::vector<std::string> args;
    // A function instead of a whole expected OrbOptions, so a row names just the fields its line
    // is about. A side effect on a field that the row does not name goes unnoticed here.
    std::function<void(const OrbOptions&)> check;
  };
  const Case cases[] = {
      {{},
       [](const OrbOptions& o) {
         // The music choice has three states: no value when neither option is given, true for
         // --music and false for --no-music. Reading an absent value as false would lose the
         // difference between no answer and a refusal.
         EXPECT_FALSE(o.music.has_value());
         EXPECT_EQ(o.output, Output::Auto);
         EXPECT_TRUE(o.gus);
         // Compared with a default-built WindowOptions instead of a number, so the default scale
         // can change in one place without breaking this row.
         EXPECT_EQ(o.window.scale, host::WindowOptions().scale);
         EXPECT_FALSE(o.help || o.version || o.stats || o.xray);
       }},
      {{"--music"}, [](const OrbOptions& o) { EXPECT_EQ(o.music, true); }},
      {{"--no-music", "--no-music"}, [](const OrbOptions& o) { EXPECT_EQ(o.music, false); }},
      {{"--window"}, [](const OrbOptions& o) { EXPECT_EQ(o.output, Output::Window); }},
      {{"--headless"}, [](const OrbOptions& o) { EXPECT_EQ(o.output, Output::Headless); }},
      // --record, --frames and --key-at make a run headless.
      {{"--record", "show.mp4"},
       [](const OrbOptions& o) {
         EXPECT_EQ(o.record, "show.mp4");
         // The line never says --headless: the recording alone moves the output away from Auto.
         EXPECT_EQ(o.output, Output::Headless);
       }},
      {{"--frames=f"},
       [](const OrbOptions& o) {
         EXPECT_EQ(o.frames_dir, "f");
         EXPECT_EQ(o.output, Output::Headless);
       }},
      {{"--xray", "--frames", "f"},
       [](const OrbOptions& o) {
         EXPECT_TRUE(o.xray);
         // --xray comes before the option that makes the run headless, so whether the panel has
         // somewhere to go cannot be settled while --xray itself is being read.
         EXPECT_EQ(o.output, Output::Headless);
       }},
      {{"--record", "show.mkv", "--xray"}, [](const OrbOptions& o) { EXPECT_TRUE(o.xray); }},
      {{"--headless", "--xray", "--digest", "d.txt"},
       [](const OrbOptions& o) {
         EXPECT_TRUE(o.xray);
         // The digest is what makes this line acceptable: --xray with --headless and no --digest,
         // --frames or --record is refused in the table of bad lines.
         EXPECT_EQ(o.digest, "d.txt");
       }},
      // In the window, from the start.
      {{"--xray"},
       [](const OrbOptions& o) {
         EXPECT_TRUE(o.xray);
         // --xray does not pick an output by itself. Auto is enough for it to be accepted, while
         // an output that is certainly headless needs a file that takes the panel.
         EXPECT_EQ(o.output, Output::Auto);
       }},
      {{"--xray", "--window", "--digest", "d.txt"}, [](const OrbOptions& o) { EXPECT_TRUE(o.xray); }},
      {{"--key-at", "10,0,10,300"},
       [](const OrbOptions& o) {
         // The list becomes a set, so 10,0,10,300 ends as 0, 10 and 300: the repeated 10 counts
         // once and the order typed does not matter. The parentheses around the set keep its
         // commas from being taken as separate macro arguments.
         EXPECT_EQ(o.key_at, (std::set<int64_t>{0, 10, 300}));
         EXPECT_EQ(o.output, Output::Headless);
       }},
      {{"--wav", "s.wav", "--timeline=t.txt", "--digest", "d.txt"},
       [](const OrbOptions& o) {
         EXPECT_EQ(o.wav, "s.wav");
         EXPECT_EQ(o.timeline, "t.txt");
         EXPECT_EQ(o.digest, "d.txt");
         // Unlike --record and --frames, these three files leave the output at Auto, so they go
         // with a window as well as with a headless run.
         EXPECT_EQ(o.output, Output::Auto);
       }},
      // A value may begin with a dash: it is the option's all the same.
      {{"--timeline", "--music"},
       [](const OrbOptions& o) {
         EXPECT_EQ(o.timeline, "--music");
         // Shows that --music was used up as the file name and was not read a second time as an
         // option.
         EXPECT_FALSE(o.music.has_value());
       }},
      {{"--scale", "1"}, [](const OrbOptions& o) { EXPECT_EQ(o.window.scale, 1); }},
      {{"--scale=10", "--fullscreen", "--square-pixels"},
       [](const OrbOptions& o) {
         // The highest scale allowed, as 1 in the row before is the lowest; 0 and 11 are refused
         // in the other table.
         EXPECT_EQ(o.window.scale, 10);
         EXPECT_TRUE(o.window.fullscreen);
         EXPECT_TRUE(o.window.square_pixels);
       }},
      {{"--no-gus"}, [](const OrbOptions& o) { EXPECT_FALSE(o.gus); }},
      {{"--gus-port", "0x240"}, [](const OrbOptions& o) { EXPECT_EQ(o.gus_port, 0x240); }},
      {{"--gus-port=260"}, [](const OrbOptions& o) { EXPECT_EQ(o.gus_port, 0x260); }},
      {{"--gus-port", "0X3F0"}, [](const OrbOptions& o) { EXPECT_EQ(o.gus_port, 0x3F0); }},
      {{"--heap-budget", "0", "--dos-budget=9223372036854775807"},
       [](const OrbOptions& o) {
         // Zero is a budget like any other number here, not an error.
         EXPECT_EQ(o.heap_budget, 0u);
         // The largest budget accepted is 2^63 - 1, though size_t could hold more; one higher,
         // 9223372036854775808, is refused. The braces make the compiler reject the constant where
         // size_t is too narrow for it.
         EXPECT_EQ(o.dos_budget, size_t{9223372036854775807u});
       }},
      {{"--stats"}, [](const OrbOptions& o) { EXPECT_TRUE(o.stats); }},
      // --start: a part by its timeline name, or a retrace of the graphics
      // mode up to the last one the show has (without music, fewer).
      {{"--start", "PlasmaPart", "--force"},
       [](const OrbOptions& o) {
         // Guards the dereferences below. A failed ASSERT returns from this lambda alone, so the
         // loop still goes on to the remaining rows.
         ASSERT_TRUE(o.start.has_value());
         EXPECT_EQ(o.start->part, "PlasmaPart");
         EXPECT_TRUE(o.force);
         EXPECT_EQ(o.output, Output::Auto);
       }},
      {{"--start=0"},
       [](const OrbOptions& o) {
         ASSERT_TRUE(o.start.has_value());
         // A start holds either a part or a retrace. An empty part is how a start given by number
         // shows, which matters most for retrace 0, where the number alone would look like one
         // never set.
         EXPECT_EQ(o.start->part, "");
         EXPECT_EQ(o.start->retrace, 0);
       }},
      {{"--start", "5816"}, [](const OrbOptions& o) { EXPECT_EQ(o.start->retrace, 5816); }},
      {{"--no-music", "--start", "5771"}, [](const OrbOptions& o) { EXPECT_EQ(o.start->retrace, 5771); }},
      // A part in any case, with or without its "Part", is the timeline's name.
      {{"--start", "plasma"}, [](const OrbOptions& o) { EXPECT_EQ(o.start->part, "PlasmaPart"); }},
      {{"--start", "LENSPART"}, [](const OrbOptions& o) { EXPECT_EQ(o.start->part, "LensPart"); }},
      {{"--start=objectShow"}, [](const OrbOptions& o) { EXPECT_EQ(o.start->part, "ObjectShowPart"); }},
      {{"--scale-mode", "integer", "--scale", "2"},
       [](const OrbOptions& o) {
         // --scale-mode and --scale are both given in full. Although --scale is also the beginning
         // of --scale-mode, the exact name wins and is not called ambiguous; the shorter --sc is.
         EXPECT_EQ(o.window.scale_mode, host::ScaleMode::kInteger);
         EXPECT_EQ(o.window.scale, 2);
       }},
      {{"--scale-mode=sharp"}, [](const OrbOptions& o) { EXPECT_EQ(o.window.scale_mode, host::ScaleMode::kSharp); }},
      {{"--record", "v.mp4"},
       [](const OrbOptions& o) {
         // Zero means that no rate was given. It cannot be mistaken for a choice, because
         // --record-fps accepts 1 to 70; likewise no accepted --record-size has a zero side.
         EXPECT_EQ(o.record_fps, 0);
         EXPECT_EQ(o.record_width, 0);
         EXPECT_EQ(o.record_height, 0);
       }},
      {{"--record", "v.mp4", "--record-fps", "60", "--record-size", "1920x1080"},
       [](const OrbOptions& o) {
         EXPECT_EQ(o.record_fps, 60);
         EXPECT_EQ(o.record_width, 1920);
         EXPECT_EQ(o.record_height, 1080);
         EXPECT_EQ(o.output, Output::Headless);
       }},
      {{"-h"}, [](const OrbOptions& o) { EXPECT_TRUE(o.help); }},
      {{"--help", "--version"}, [](const OrbOptions& o) { EXPECT_TRUE(o.help && o.version); }},
      // Unambiguous beginnings of the long names.
      {{"--sq"}, [](const OrbOptions& o) { EXPECT_TRUE(o.window.square_pixels); }},
      {{"--head", "--tim", "t.txt", "--stat"},
       [](const OrbOptions& o) {
         // Each shortened name must fit a single option. --stat is long enough because --start
         // already differs at its fifth letter, whereas --sta fits both --start and --stats and is
         // refused.
         EXPECT_EQ(o.output, Output::Headless);
         EXPECT_EQ(o.timeline, "t.txt");
         EXPECT_TRUE(o.stats);
       }},
      // "--" ends the options, with nothing after it.
      {{"--stats", "--"}, [](const OrbOptions& o) { EXPECT_TRUE(o.stats); }},
  };
  for (const Case& c : cases) {
    std::string error;
    // The arguments are passed without the program's name, so the empty row really is a line with
    // no options.
    std::optional<OrbOptions> o = ParseOrbOptions(c.args, &error);
    // An ASSERT, because the check dereferences the result. A good line that is refused therefore
    // ends the whole test, and the parser's own message is printed with it.
    ASSERT_TRUE(o.has_value()) << ::testing::PrintToString(c.args) << ": " << error;
    // A failure inside a check reports just the lambda's line; the trace adds the command line
    // that led there. It lasts until the end of this turn of the loop, so it never labels the next
    // row.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    c.check(*o);
  }
}

// Every row is a line that must give no options and exactly one message. Many rows sit just past a
// limit that the good lines reach, so the two tables together fix both sides of it: --start 5816
// passes and 5817 does not.
TEST(OrbOptions, BadLinesAreRefusedInOneLineNamingTheOptionAndTheValue) {
  struct Case {
    std::vector<std::string> args;
    // The complete message, compared for equality: it has no program name in front and no newline
    // at the end, and any change of wording in the parser must be made here too.
    std::string says;
  };
  // Some rows depend on the whole line, not on one option. --start 5772 would be fine with music,
  // whose last retrace is 5816, but the --no-music after it lowers the last to 5771, so the limit
  // can be applied only once all options are read. Likewise -hx is read letter by letter: h is
  // known, so the message names -x. For --gus-port 0x2C0 the clash lies 0x100 higher, at
  // 0x3C0..0x3CF, which includes 0x3C7.
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus' (see orb --help)"},
      {{"--bogus=1"}, "unknown option '--bogus' (see orb --help)"},
      {{"-x"}, "unknown option '-x' (see orb --help)"},
      {{"-hx"}, "unknown option '-x' (see orb --help)"},
      {{"--s"}, "ambiguous option '--s': --start, --scale, --square-pixels, --scale-mode or --stats"},
      {{"--sc", "2"}, "ambiguous option '--sc': --scale or --scale-mode"},
      {{"--rec", "a.mp4"}, "ambiguous option '--rec': --record, --record-fps or --record-size"},
      {{"--sta"}, "ambiguous option '--sta': --start or --stats"},
      {{"--no"}, "ambiguous option '--no': --no-music or --no-gus"},
      {{"--timeline"}, "option --timeline needs a value (FILE)"},
      {{"--headless", "--scale"}, "option --scale needs a value (N)"},
      {{"--record="}, "option --record needs a value (FILE), not an empty one"},
      {{"--wav", ""}, "option --wav needs a value (FILE), not an empty one"},
      {{"--headless=yes"}, "option --headless takes no value ('--headless=yes')"},
      {{"--scale", "0"}, "--scale: '0' is not a whole number from 1 to 10"},
      {{"--scale=11"}, "--scale: '11' is not a whole number from 1 to 10"},
      {{"--scale", "2.5"}, "--scale: '2.5' is not a whole number from 1 to 10"},
      {{"--scale", " 2"}, "--scale: ' 2' is not a whole number from 1 to 10"},
      {{"--scale", "99999999999999999999"}, "--scale: '99999999999999999999' is not a whole number from 1 to 10"},
      {{"--heap-budget", "-1"}, "--heap-budget: '-1' is not a whole number from 0 to 9223372036854775807"},
      {{"--dos-budget", "9223372036854775808"},
       "--dos-budget: '9223372036854775808' is not a whole number from 0 to 9223372036854775807"},
      {{"--key-at", "x"}, "--key-at: 'x' is not a list of retrace numbers"},
      {{"--key-at", "1,,2"}, "--key-at: '1,,2' is not a list of retrace numbers"},
      {{"--key-at", "3,"}, "--key-at: '3,' is not a list of retrace numbers"},
      {{"--key-at", "-1"}, "--key-at: '-1' is not a list of retrace numbers"},
      {{"--gus-port", "0x999"}, "--gus-port: '0x999' is not a card port such as 0x220 (0x200..0x3F0)"},
      {{"--gus-port", "0x225"}, "--gus-port: '0x225' is not a card port such as 0x220 (0x200..0x3F0)"},
      {{"--gus-port", "0x"}, "--gus-port: '0x' is not a card port such as 0x220 (0x200..0x3F0)"},
      {{"--gus-port", "0x2C0"},
       "--gus-port: the card cannot answer at 0x2C0: its ports 0x3C0..0x3CF would cover the VGA's colour table "
       "ports at 0x3C7"},
      {{"show.mp4"}, "unexpected argument 'show.mp4': orb takes only options (see orb --help)"},
      {{"--", "--music"}, "unexpected argument '--music': orb takes only options (see orb --help)"},
      // Options that contradict each other, in either order.
      {{"--window", "--headless"}, "--window and --headless contradict each other: give one of them"},
      {{"--headless", "--window"}, "--window and --headless contradict each other: give one of them"},
      {{"--no-music", "--music"}, "--music and --no-music contradict each other: give one of them"},
      {{"--window", "--record", "a.mp4"}, "--window and --record contradict each other: --record runs headless"},
      {{"--frames", "f", "--win"}, "--window and --frames contradict each other: --frames runs headless"},
      {{"--window", "--key-at", "3"}, "--window and --key-at contradict each other: --key-at is for headless runs"},
      {{"--headless", "--scale", "2"}, "--scale and --headless contradict each other: a headless run has no window"},
      {{"--fullscreen", "--headless"},
       "--fullscreen and --headless contradict each other: a headless run has no window"},
      {{"--square-pixels", "--record", "a.mp4"},
       "--square-pixels and --record contradict each other: --record runs headless (its video is 320x200)"},
      {{"--frames", "f", "--scale=4"},
       "--scale and --frames contradict each other: --frames runs headless (its frames are 320x200)"},
      {{"--scale-mode", "smooth"}, "--scale-mode: 'smooth' is not a way to scale (sharp or integer)"},
      {{"--scale-mode", "Integer"}, "--scale-mode: 'Integer' is not a way to scale (sharp or integer)"},
      {{"--scale-mode", "integer", "--headless"},
       "--scale-mode and --headless contradict each other: a headless run has no window"},
      {{"--record", "a.mp4", "--scale-mode", "integer"},
       "--scale-mode and --record contradict each other: --record runs headless (--record-size sizes its video)"},
      {{"--record-fps", "60"}, "--record-fps is for a recording: give --record FILE"},
      {{"--headless", "--record-size", "640x480"}, "--record-size is for a recording: give --record FILE"},
      {{"--record", "a.mp4", "--record-fps", "0"}, "--record-fps: '0' is not a whole number from 1 to 70"},
      {{"--record", "a.mp4", "--record-fps", "71"}, "--record-fps: '71' is not a whole number from 1 to 70"},
      {{"--record", "a.mp4", "--record-size", "1920"},
       "--record-size: '1920' is not a size WxH, even, from 320x240 to 7680x4320"},
      {{"--record", "a.mp4", "--record-size", "1921x1080"},
       "--record-size: '1921x1080' is not a size WxH, even, from 320x240 to 7680x4320"},
      {{"--record", "a.mp4", "--record-size", "320x200"},
       "--record-size: '320x200' is not a size WxH, even, from 320x240 to 7680x4320"},
      {{"--record", "a.mp4", "--record-size", "1920X1080"},
       "--record-size: '1920X1080' is not a size WxH, even, from 320x240 to 7680x4320"},
      {{"--xray", "--headless"},
       "--xray draws the panel in the window, or into --frames, --record and --digest: a headless run needs one of "
       "them"},
      {{"--xray", "--headless", "--wav", "s.wav"},
       "--xray draws the panel in the window, or into --frames, --record and --digest: a headless run needs one of "
       "them"},
      {{"--xray", "--key-at", "10"},
       "--xray draws the panel in the window, or into --frames, --record and --digest: a headless run needs one of "
       "them"},
      {{"--record", "show.avi"}, "show.avi: unsupported video type (use .mp4, .mkv or .webm)"},
      {{"--record", "show"}, "show: unsupported video type (use .mp4, .mkv or .webm)"},
      {{"--gus-port", "0x240", "--no-gus"},
       "--no-gus and --gus-port contradict each other: --gus-port places the card that --no-gus leaves out"},
      {{"--start", "plasm"},
       "--start: 'plasm' is not a part of the show (TitleZoomPart, PictureRevealPart, ScrollInPart, "
       "ObjectShowPart, PlasmaPart, GreetingsPart, CreditsPart, LensPart) or a retrace number"},
      {{"--start", "Part"},
       "--start: 'Part' is not a part of the show (TitleZoomPart, PictureRevealPart, ScrollInPart, "
       "ObjectShowPart, PlasmaPart, GreetingsPart, CreditsPart, LensPart) or a retrace number"},
      {{"--start", "-1"},
       "--start: '-1' is not a part of the show (TitleZoomPart, PictureRevealPart, ScrollInPart, "
       "ObjectShowPart, PlasmaPart, GreetingsPart, CreditsPart, LensPart) or a retrace number"},
      {{"--start", "5817"},
       "--start: retrace 5817 is past the show's end (its graphics mode has 5817 retraces with music, the last is "
       "5816); or start at a part: TitleZoomPart, PictureRevealPart, ScrollInPart, ObjectShowPart, PlasmaPart, "
       "GreetingsPart, CreditsPart, LensPart"},
      {{"--start", "5772", "--no-music"},
       "--start: retrace 5772 is past the show's end (its graphics mode has 5772 retraces without music, the last "
       "is 5771); or start at a part: TitleZoomPart, PictureRevealPart, ScrollInPart, ObjectShowPart, PlasmaPart, "
       "GreetingsPart, CreditsPart, LensPart"},
  };
  for (const Case& c : cases) {
    // A new string for each row, so a message left by the row before cannot satisfy this one.
    std::string error;
    // An EXPECT is enough, as nothing is dereferenced: a line wrongly accepted is reported and the
    // remaining rows still run.
    EXPECT_FALSE(ParseOrbOptions(c.args, &error).has_value()) << ::testing::PrintToString(c.args);
    EXPECT_EQ(error, c.says) << ::testing::PrintToString(c.args);
  }
}

// Checks the help in two ways: every option of the table must appear in it, and three excerpts pin
// its layout at the top, at a wrapped entry and at the end.
TEST(OrbOptions, TheHelpListsEveryOptionOfTheTable) {
  const std::string usage = OrbUsage();
  // With an empty table there would be no option to miss, and the next check would prove nothing.
  ASSERT_FALSE(OrbCommandLine().Table().empty());
  // Compared with an empty list instead of asking whether it is empty, so that a failure prints
  // the names of the options left out.
  EXPECT_EQ(apps::testing::UnlistedOptions(OrbCommandLine().Table(), usage), std::vector<std::string>{});
  // The layout: the options between the text above and below them, each
  // help at one column.
  EXPECT_NE(usage.find("it renders the show to orb.mp4 instead.\n\n"
                       "  --music, --no-music   answer the start question (it is still written)\n"
                       "  --window              show it in a window"),
            std::string::npos)
      << usage;
  // A help text too long for one line continues under its own beginning: the two spaces, the
  // option and its padding take 24 columns, and the second line is indented by the same 24.
  EXPECT_NE(usage.find("  --record FILE         headless, and write the show with its sound to a video\n"
                       "                        (.mp4, .mkv or .webm; needs ffmpeg)\n"),
            std::string::npos)
      << usage;
  // Pins --version as the last option listed, with one blank line between it and the closing text.
  // An option added to the table after it would fail here.
  EXPECT_NE(usage.find("  --version             the version\n\nThe music is"), std::string::npos) << usage;
}

}  // namespace
}  // namespace apps
