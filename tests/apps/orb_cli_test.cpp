// The `orb` program as a user runs it: a process with a clean environment
// (no display) in a folder of its own, and the faults it meets there.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/support/program.h"
#include "tests/support/fnv1a.h"

namespace {

using namespace apps_testing;

// The loudest sample of a 16-bit WAV file (0: silence).
int Peak(const fs::path& wav) {
  std::string bytes = ReadFile(wav);
  int peak = 0;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
    auto v = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
    peak = std::max(peak, std::abs(int{v}));
  }
  return peak;
}

// The digest of a frame of --frames as a --digest listing writes it: the
// FNV-1a of its RGB pixels, in hex. Empty when the PNG cannot be read.
std::string PngDigest(const fs::path& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) return "";
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (image.width != 320 || image.height != 200 || !png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
    return "";
  orbtest::Fnv1a d;
  d.Mix(rgb.data(), rgb.size());
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, d.value);
  return hex;
}

// The lines of a text that begin with `word` and a space, that beginning
// taken off.
std::vector<std::string> LinesOf(const std::string& text, const std::string& word) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(word + ' ', 0) == 0) lines.push_back(line.substr(word.size() + 1));
  return lines;
}

struct OrbCli : testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("orb-cli-" + std::to_string(getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  Result Orb(const std::vector<std::string>& args, const EnvChanges& env = {}, bool unprivileged = false) {
    std::vector<std::string> argv = {(BuildDir() / "orb").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram({.argv = argv, .dir = dir, .env = env, .unprivileged = unprivileged});
  }
  // The show's module in the folder the show runs in.
  void PlaceModule() { fs::copy_file(BuildDir() / "orb!.mod", dir / "orb!.mod", fs::copy_options::overwrite_existing); }
  // The timeline of a headless run with `args`, which must succeed.
  std::string Timeline(std::vector<std::string> args, const EnvChanges& env = {}) {
    args.insert(args.end(), {"--headless", "--timeline", "reference.txt", "--force"});
    Result r = Orb(args, env);
    EXPECT_EQ(r.code, 0) << r.err;
    return ReadFile(dir / "reference.txt");
  }
};

TEST_F(OrbCli, HeadlessRunWritesTheTextsAndTheTimeline) {
  Result r = Orb({"--headless", "--no-music", "--timeline", "t.txt"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Do you want music? "), std::string::npos);
  EXPECT_NE(r.out.find("Don't blame me for sloppy code!\nThis is the best I can do in 3 days!\n"), std::string::npos);
  std::string t = ReadFile(dir / "t.txt");
  EXPECT_EQ(t.rfind("TitleZoomPart 0 232\n", 0), 0u) << t;
  EXPECT_NE(t.find("LensPart 4311 5772\ngraphics 0 5772\n"), std::string::npos) << t;
}

// The whole show with its music, through the sound card, the resampler and
// the WAV writer: the timeline gains only the closing fade, and the file
// holds the show's length of sound.
TEST_F(OrbCli, WholeShowWithMusicWritesItsSound) {
  PlaceModule();
  Result r = Orb({"--headless", "--music", "--wav", "show.wav", "--timeline", "t.txt"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(ReadFile(dir / "t.txt").find("graphics 0 5817\n"), std::string::npos);
  EXPECT_GT((fs::file_size(dir / "show.wav") - 44) / 4, uintmax_t{48000} * 82);
  EXPECT_GT(Peak(dir / "show.wav"), 8000);
}

// The digest listing against what the run writes otherwise: a line per
// frame of --frames, of the pixels the PNG holds, and the timeline's parts.
// A second run that also converts the sound to a WAV file (the card's output
// goes both ways) lists the same.
TEST_F(OrbCli, DigestListsTheFramesTheRunWritesAndTheTimeline) {
  PlaceModule();
  Result r = Orb({"--headless", "--music", "--frames", "f", "--digest", "d.txt", "--timeline", "t.txt"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string listing = ReadFile(dir / "d.txt");
  EXPECT_EQ(listing.rfind("orb digest 1\nmusic yes\n", 0), 0u) << listing.substr(0, 100);

  const std::vector<std::string> frames = LinesOf(listing, "frame");
  size_t pngs = 0;
  for (const auto& e : fs::directory_iterator(dir / "f")) pngs += e.path().extension() == ".png";
  ASSERT_EQ(frames.size(), pngs);
  ASSERT_GT(pngs, 5000u);
  for (size_t n : {size_t{0}, pngs / 2, pngs - 1}) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06zu.png", n);
    EXPECT_EQ(frames[n], std::to_string(n) + ' ' + PngDigest(dir / "f" / name)) << name;
  }
  EXPECT_EQ(LinesOf(listing, "frames").at(0).rfind(std::to_string(pngs) + ' ', 0), 0u);

  // The timeline's lines, its closing "graphics 0 N" as "graphics N".
  std::vector<std::string> timeline = LinesOf(listing, "part");
  timeline.push_back("graphics 0 " + LinesOf(listing, "graphics").at(0));
  std::string expected;
  for (const std::string& line : timeline) expected += line + '\n';
  EXPECT_EQ(ReadFile(dir / "t.txt"), expected);

  Result again = Orb({"--headless", "--music", "--wav", "s.wav", "--digest", "d2.txt"});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_TRUE(ReadFile(dir / "d2.txt") == listing);
  EXPECT_GT(Peak(dir / "s.wav"), 8000);
}

TEST_F(OrbCli, AnswerFromStandardInputAndKeysAtRetraces) {
  // stdin is /dev/null: the question gets no key and the music stays off.
  Result r = Orb({"--headless", "--key-at", "10", "--frames", "f", "--timeline", "t.txt"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(ReadFile(dir / "t.txt").find("graphics 0 1984\n"), std::string::npos);
  size_t pngs = 0;
  for (const auto& e : fs::directory_iterator(dir / "f")) pngs += e.path().extension() == ".png";
  EXPECT_EQ(pngs, 1984u);
  EXPECT_EQ(ReadFile(dir / "f" / "frame-000000.png").substr(1, 3), "PNG");
}

TEST_F(OrbCli, StatsComeAtTheEndOfEveryRun) {
  Result r = Orb({"--headless", "--no-music", "--stats"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("orb: stats: 5772 frames, rendered in virtual time, where no frame can be late: 0 missed\n"
                       "orb: stats: CPU per frame: median "),
            std::string::npos)
      << r.err;
  // A run that ends early still reports, after saying why it ended.
  Result e = Orb({"--headless", "--no-music", "--stats", "--heap-budget", "100000"});
  EXPECT_EQ(e.code, 203);
  size_t why = e.err.find("Runtime error 203"), stats = e.err.find("orb: stats: ");
  ASSERT_NE(stats, std::string::npos) << e.err;
  EXPECT_LT(why, stats) << e.err;
}

TEST_F(OrbCli, BadCommandLinesAreRefusedWithAReason) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  for (const Case& c : {
           Case{{"--bogus"}, "unknown option '--bogus'"},
           Case{{"--key-at", "x"}, "--key-at"},
           Case{{"--gus-port", "0x999"}, "--gus-port"},
           // Ports at which the card would take over the VGA's own.
           Case{{"--gus-port", "0x2C0"}, "would cover the VGA's colour table ports at 0x3C7"},
           Case{{"--gus-port", "0x2d0"}, "would cover the VGA's status port at 0x3DA"},
           Case{{"--gus-port", "0x3C0"}, "would cover the VGA's colour table ports"},
           Case{{"--timeline"}, "needs a value"},
           Case{{"--record", "a.avi"}, "unsupported video type"},
       }) {
    Result r = Orb(c.args);
    EXPECT_EQ(r.code, 2) << c.args[0];
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "the show ran";
  }
}

TEST_F(OrbCli, RecordingWithoutFfmpegSaysWhatIsMissing) {
  Result r = Orb({"--record", "show.mp4", "--no-music"}, {{"PATH", "/nonexistent"}});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("ffmpeg"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(OrbCli, WithoutADisplayTheShowIsRenderedToOrbMp4OrAWindowIsRefused) {
  // A video already there, whoever made it, stays: the next free number
  // is taken, as screenshots take theirs.
  WriteFile(dir / "orb.mp4", "an earlier run's\n");
  Result r = Orb({"--no-music"}, FakeFfmpeg(dir));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "orb.mp4"), "an earlier run's\n");
  // The video is in the current folder, named in full.
  const std::string video = (fs::canonical(dir) / "orb-1.mp4").string();
  EXPECT_NE(r.err.find("no display (neither DISPLAY nor WAYLAND_DISPLAY is set); rendering the show headless to " +
                       video + "\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("orb: wrote " + video + "\n"), std::string::npos) << r.err;
  // Every frame of the show reached the encoder: 320 x 200 RGB each.
  uint64_t bytes = std::strtoull(ReadFile(video).c_str(), nullptr, 10);
  EXPECT_EQ(bytes % (320 * 200 * 3), 0u);
  EXPECT_GE(bytes / (320 * 200 * 3), 5772u);
  EXPECT_NE(r.out.find("See you all at"), std::string::npos);

  // A display named but not there is no display either: SDL has a driver
  // that draws into memory, where the show would run for no one to see.
  struct Case {
    std::vector<std::string> args;
    EnvChanges env;
    std::string says;
  };
  const Case cases[] = {
      {{"--window"}, {}, "orb: cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
      {{"--window"}, {{"DISPLAY", ""}}, "orb: cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY"},
      {{"--window"}, {{"DISPLAY", ":9876"}}, "orb: cannot open a window: no display can be reached at DISPLAY=:9876"},
      {{}, {{"DISPLAY", ":9876"}, {"PATH", "/nonexistent"}}, "orb: no display can be reached at DISPLAY=:9876"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--no-music"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    r = Orb(args, c.env);
    EXPECT_EQ(r.code, 1) << c.says;
    EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "") << c.says;
  }
  // The last one went on to render the video, which needs ffmpeg, under the
  // next free name.
  EXPECT_NE(r.err.find("; rendering the show headless to " + (fs::canonical(dir) / "orb-2.mp4").string() +
                       "\norb: ffmpeg is needed"),
            std::string::npos)
      << r.err;
}

// Without a display, in a folder that cannot take the video, nothing runs.
TEST_F(OrbCli, WithoutADisplayAFolderThatCannotBeWrittenIsToldBeforeTheShow) {
  fs::create_directories(dir / "locked");
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const std::string locked = (fs::canonical(dir) / "locked").string();
  // As root, the run is made by an unprivileged user, whom the bits bind.
  Result r =
      RunProgram({.argv = {"/bin/sh", "-c", "cd locked && exec \"$0\" --no-music", (BuildDir() / "orb").string()},
                  .dir = dir,
                  .env = FakeFfmpeg(dir),
                  .unprivileged = true});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.err,
            "orb: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); the show would be rendered headless to "
            "orb.mp4, but the current folder " +
                locked + " cannot be written (Permission denied)\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::is_empty(dir / "locked"));
}

TEST_F(OrbCli, OutputsThatCannotBeWrittenFailAtOnceNamingTheFile) {
  fs::create_directories(dir / "folder.mp4");
  fs::create_directories(dir / "folder.wav");
  fs::create_directories(dir / "folder.txt");
  WriteFile(dir / "plain", "a file, not a folder\n");
  struct Case {
    std::string option, path;
  };
  // Missing folders, folders in place of files, a file in place of a folder,
  // and /proc, where no one can create files (root neither).
  const Case cases[] = {
      {"--record", "absent/show.mp4"}, {"--record", "folder.mp4"},   {"--record", "plain/show.mp4"},
      {"--record", "/proc/orb.mp4"},   {"--frames", "absent/f"},     {"--frames", "plain"},
      {"--frames", "plain/f"},         {"--frames", "/proc/orb-f"},  {"--wav", "absent/s.wav"},
      {"--wav", "folder.wav"},         {"--wav", "plain/s.wav"},     {"--wav", "/proc/orb.wav"},
      {"--timeline", "absent/t.txt"},  {"--timeline", "folder.txt"}, {"--timeline", "plain/t.txt"},
      {"--timeline", "/proc/orb.txt"}, {"--digest", "plain/d.txt"},
  };
  for (const Case& c : cases) {
    Result r = Orb({"--headless", "--no-music", c.option, c.path});
    EXPECT_EQ(r.code, 1) << c.option << ' ' << c.path;
    EXPECT_NE(r.err.find(c.path), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // Nothing of the show ran: not even the question was written.
    EXPECT_EQ(r.out, "") << c.option << ' ' << c.path;
  }
  EXPECT_FALSE(fs::exists(dir / "absent"));
  EXPECT_EQ(ReadFile(dir / "plain"), "a file, not a folder\n");

  // What can be written is left as it was by the check.
  WriteFile(dir / "t.txt", "old");
  Result r = Orb({"--headless", "--no-music", "--timeline", "t.txt", "--key-at", "0", "--force"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(ReadFile(dir / "t.txt").find("graphics 0 "), std::string::npos);
}

TEST_F(OrbCli, TooLittleHeapAtEachAllocationIsRuntimeError203ThereWhileTheMusicPlays) {
  PlaceModule();
  // The show's heap blocks in the order it takes them: two pages (64,000
  // bytes each), the title's 70 x 70 block, and the greetings' scratch page
  // while both pages are held (192,000 bytes at the peak). The lens part's
  // blocks come after the pages are freed and fit in less than that peak.
  struct Case {
    size_t budget;
    const char* place;  // nullptr: the show runs to its end
  };
  const Case cases[] = {
      {0, "AllocatePages (page 1)"},     {63999, "AllocatePages (page 1)"},
      {64000, "AllocatePages (page 2)"}, {127999, "AllocatePages (page 2)"},
      {132899, "TitleZoomPart"},         {132900, "AddScratchPage"},
      {191999, "AddScratchPage"},        {192000, nullptr},
  };
  for (const Case& c : cases) {
    Result r = Orb({"--headless", "--music", "--heap-budget", std::to_string(c.budget)});
    if (!c.place) {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_NE(r.out.find("See you all at"), std::string::npos);
      continue;
    }
    EXPECT_EQ(r.code, 203) << c.budget << ": " << r.err;
    EXPECT_EQ(r.err, std::string("Runtime error 203 at ") + c.place + ".\n") << c.budget;
    EXPECT_EQ(r.out.find("See you all at"), std::string::npos) << "the end text after a run-time error";
  }
}

TEST_F(OrbCli, TooLittleDosMemoryForTheMusicLeavesASilentShow) {
  PlaceModule();
  // The player's blocks: the patterns (1,024 bytes each of a 4-channel
  // module), then the 64 KiB transfer buffer for the samples.
  std::string mod = ReadFile(dir / "orb!.mod");
  ASSERT_EQ(mod.substr(1080, 4), "M.K.");
  size_t patterns = 1 + static_cast<uint8_t>(*std::max_element(mod.begin() + 952, mod.begin() + 1080));
  const size_t pattern_bytes = patterns * 1024;
  const std::string silent = Timeline({"--no-music"});
  const std::string music = Timeline({"--music"});
  struct Case {
    size_t budget;
    bool heard;
  } cases[] = {{0, false}, {pattern_bytes - 1, false}, {pattern_bytes + 65535, false}, {pattern_bytes + 65536, true}};
  for (const Case& c : cases) {
    Result r = Orb({"--headless", "--music", "--dos-budget", std::to_string(c.budget), "--wav", "s.wav", "--timeline",
                    "t.txt", "--force"});
    EXPECT_EQ(r.code, 0) << c.budget << ": " << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir / "t.txt"), c.heard ? music : silent) << c.budget;
    EXPECT_EQ(Peak(dir / "s.wav") > 1000, c.heard) << c.budget;
  }
}

TEST_F(OrbCli, UltrasndPlacesTheCardOrTheShowSaysWhyThereIsNoMusic) {
  PlaceModule();
  const std::string timeline = Timeline({"--music"});
  struct Case {
    std::optional<std::string> ultrasnd;
    std::vector<std::string> options;
    bool heard;
    std::string says;  // on standard error; empty: nothing
  };
  const Case cases[] = {
      {std::nullopt, {}, true, ""},
      {"", {}, true, ""},
      {"2", {}, true, ""},
      {"220", {}, true, ""},
      {"240", {}, true, ""},  // no comma in the fourth place: 0x220
      {"abcdefghijklmnop", {}, true, ""},
      {"240,1,1,5,5", {}, true, ""},
      {"260,3,3,7,7", {}, true, ""},
      {"2A0,1,1,5,5", {}, true, ""},  // 0x310: the digit is not range-tested
      {"2<0,1,1,5,5", {}, false, "port 0x2C0, where no card can answer (its ports 0x3C0..0x3CF would cover the VGA"},
      {"2=0,1,1,5,5", {}, false, "port 0x2D0, where no card can answer (its ports 0x3D0..0x3DF would cover the VGA"},
      {"2 0,1", {}, false, "ULTRASND=2 0,1 points the player at port 0x100, where no card can answer (not a card"},
      {",,,,", {}, false, "port 0x1C0"},
      {std::string("2\x14") + "0,1", {}, false, "ULTRASND=2\\x140,1 points the player at port 0x040"},
      {"2\xff"
       "0,1",
       {},
       false,
       "port 0xEF0"},
      {std::nullopt,
       {"--gus-port", "0x240"},
       false,
       "the card answers at 0x240 but the player looks for it at 0x220 (ULTRASND is not set); no music"},
      {"240,1,1,5,5", {"--gus-port", "0x240"}, true, ""},
      {"240,1,1,5,5", {"--gus-port", "0x220"}, false, "(ULTRASND=240,1,1,5,5); no music"},
      {"2<0,1,1,5,5", {"--no-music"}, false, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--headless", "--wav", "s.wav", "--timeline", "t.txt", "--force"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    if (std::find(args.begin(), args.end(), "--no-music") == args.end()) args.push_back("--music");
    Result r = Orb(args, {{"ULTRASND", c.ultrasnd}});
    std::string name = c.ultrasnd.value_or("(unset)") + (c.options.empty() ? "" : " " + c.options[0]);
    EXPECT_EQ(r.code, 0) << name << ": " << r.err;
    if (c.options.empty() || c.options[0] != "--no-music") {
      EXPECT_EQ(ReadFile(dir / "t.txt"), timeline) << name;
    }
    EXPECT_NE(r.out.find("See you all at"), std::string::npos) << name;
    EXPECT_EQ(Peak(dir / "s.wav") > 1000, c.heard) << name;
    if (c.says.empty()) {
      EXPECT_EQ(r.err, "") << name;
    } else {
      EXPECT_NE(r.err.find(c.says), std::string::npos) << name << ": " << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
}

TEST_F(OrbCli, AModuleThatCannotBeOpenedLeavesTheShowSilentAndOneCutShortPlaysWhatItHolds) {
  const std::string silent = Timeline({"--no-music"});
  PlaceModule();
  const std::string music = Timeline({"--music"});
  const std::string mod = ReadFile(dir / "orb!.mod");
  // A module that does not open stops nothing: the show is the one without
  // music. The loader reads what a file lacks as zeros: an empty file is a
  // module of silence that plays (and fades out at the end), one cut short
  // plays what it holds.
  // One that cannot be opened is named, with the reason.
  struct Case {
    const char* name;
    bool plays, heard;
    std::string says;
  };
  for (const Case& c :
       {Case{"folder", false, false, "Is a directory"}, Case{"unreadable", false, false, "Permission denied"},
        Case{"empty", true, false}, Case{"cut in the patterns", true, false}, Case{"cut in the samples", true, true}}) {
    for (const char* f : {"orb!.mod", "s.wav", "t.txt"}) fs::remove_all(dir / f);
    std::string what = c.name;
    if (what == "folder") {
      fs::create_directories(dir / "orb!.mod");
    } else if (what == "empty") {
      WriteFile(dir / "orb!.mod", "");
    } else if (what == "unreadable") {
      WriteFile(dir / "orb!.mod", mod);
      fs::permissions(dir / "orb!.mod", fs::perms::none);
    } else {
      WriteFile(dir / "orb!.mod", mod.substr(0, what == "cut in the patterns" ? 1084 + 5000 : mod.size() / 2));
    }
    Result r = Orb({"--headless", "--music", "--wav", "s.wav", "--timeline", "t.txt"}, {}, what == "unreadable");
    EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, c.says.empty() ? "" : "orb: orb!.mod: " + c.says + "; the show goes on without music\n") << c.name;
    EXPECT_NE(r.out.find("See you all at"), std::string::npos) << c.name;
    EXPECT_EQ(ReadFile(dir / "t.txt"), c.plays ? music : silent) << c.name;
    EXPECT_EQ(Peak(dir / "s.wav") > 1000, c.heard) << c.name;
  }
}

}  // namespace
