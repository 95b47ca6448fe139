// The files orb and modplay write, as processes: an output takes its name
// only when whole, a failure or a signal leaves the earlier file at that
// name as it was, and outputs that would overwrite each other or the input
// are refused before anything runs.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/apps/support/program.h"

namespace {

using namespace apps_testing;

constexpr const char* kOld = "the earlier file\n";

uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}

// A WAV file whose header counts the bytes it holds.
bool IsWholeWav(const fs::path& file) {
  std::string b = ReadFile(file);
  return b.size() > 44 && b.compare(0, 4, "RIFF") == 0 && Le32(b, 4) == b.size() - 8 && Le32(b, 40) == b.size() - 44;
}

// A PNG file that reaches its end chunk.
bool IsWholePng(const fs::path& file) {
  std::string b = ReadFile(file);
  return b.size() > 20 && b.compare(1, 3, "PNG") == 0 && b.compare(b.size() - 8, 4, "IEND") == 0;
}

// The names in a folder, the test's own stdout.txt and stderr.txt left out.
std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string name = e.path().filename().string();
    if (name != "stdout.txt" && name != "stderr.txt") names.insert(name);
  }
  return names;
}

struct Outputs : testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("orb-outputs-" + std::to_string(getpid()) + "-" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!mounted.empty()) umount(mounted.c_str());
    fs::remove_all(dir);
  }

  static std::vector<std::string> Line(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {(BuildDir() / program).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  Result Run(const std::string& program, const std::vector<std::string>& args, Spawn extra = {}) {
    extra.argv = Line(program, args);
    extra.dir = dir;
    return RunProgram(extra);
  }
  // The show's module as orb finds it, and as a module for modplay.
  void PlaceModules() {
    fs::copy_file(BuildDir() / "orb!.mod", dir / "orb!.mod");
    fs::copy_file(BuildDir() / "orb!.mod", dir / "a.mod");
  }
  // A small tmpfs at dir/disk, when the test may mount one.
  bool MountSmallDisk() {
    fs::create_directories(dir / "disk");
    if (mount("tmpfs", (dir / "disk").c_str(), "tmpfs", 0, "size=2m") != 0) return false;
    mounted = (dir / "disk").string();
    return true;
  }
  std::string mounted;
};

TEST_F(Outputs, OutputsThatMeetEachOtherOrTheModuleAreRefusedNamingBoth) {
  PlaceModules();
  fs::create_symlink("orb!.mod", dir / "link.wav");
  fs::create_symlink("a.mod", dir / "song-link.wav");
  fs::create_directories(dir / "sub");
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string first, second;  // the two paths the message names
  };
  const Case cases[] = {
      {"orb", {"--headless", "--no-music", "--wav", "x", "--timeline", "x"}, "x", "x"},
      {"orb", {"--headless", "--no-music", "--wav", "r.mp4", "--record", "r.mp4"}, "r.mp4", "r.mp4"},
      {"orb", {"--headless", "--no-music", "--wav", "sub/../x", "--timeline", "x"}, "sub/../x", "x"},
      {"orb", {"--headless", "--no-music", "--frames", "f", "--timeline", "f"}, "f", "f"},
      {"orb", {"--headless", "--no-music", "--timeline", "x", "--digest", "x"}, "x", "x"},
      {"orb", {"--headless", "--music", "--wav", "orb!.mod"}, "orb!.mod", "orb!.mod"},
      {"orb", {"--headless", "--timeline", "link.wav"}, "link.wav", "orb!.mod"},
      {"modplay", {"a.mod", "--wav", "a.mod"}, "a.mod", "a.mod"},
      {"modplay", {"a.mod", "--wav", "song-link.wav"}, "a.mod", "song-link.wav"},
      {"modplay", {(dir / "a.mod").string(), "--wav", "./sub/../a.mod"}, "a.mod", "./sub/../a.mod"},
  };
  const std::string module = ReadFile(dir / "a.mod");
  const std::set<std::string> before = Entries(dir);
  for (const Case& c : cases) {
    std::string what = std::string(c.program) + " " + testing::PrintToString(c.args);
    Result r = Run(c.program, c.args);
    EXPECT_EQ(r.code, 2) << what << ": " << r.err;
    EXPECT_NE(r.err.find(c.first + " and "), std::string::npos) << what << ": " << r.err;
    EXPECT_NE(r.err.find(" " + c.second + " are the same file\n"), std::string::npos) << what << ": " << r.err;
    EXPECT_EQ(r.out, "") << what;  // the show did not start
    EXPECT_EQ(Entries(dir), before) << what;
    EXPECT_TRUE(ReadFile(dir / "orb!.mod") == module) << what;
    EXPECT_TRUE(ReadFile(dir / "a.mod") == module) << what;
  }
  // Without music the show does not read its module, which may then be written.
  Result r = Run("orb", {"--headless", "--no-music", "--key-at", "0", "--timeline", "orb!.mod", "--force"});
  EXPECT_EQ(r.code, 0) << r.err;
}

// A link to where the file is to be: the file is written there and the link
// stays, also when the link points at nothing yet.
TEST_F(Outputs, AnOutputThroughASymbolicLinkIsWrittenWhereItPoints) {
  PlaceModules();
  WriteFile(dir / "existing.wav", kOld);
  fs::create_symlink("existing.wav", dir / "to-existing.wav");
  fs::create_symlink("absent.wav", dir / "dangling.wav");
  for (const auto& [link, target] : {std::pair{"to-existing.wav", "existing.wav"}, {"dangling.wav", "absent.wav"}}) {
    Result r = Run("modplay", {"a.mod", "--wav", link, "--force", "--seconds", "1", "--rate", "8000"});
    EXPECT_EQ(r.code, 0) << link << ": " << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
    EXPECT_TRUE(IsWholeWav(dir / target)) << link;
  }
  fs::create_symlink("absent.txt", dir / "dangling.txt");
  Result r = Run("orb", {"--headless", "--no-music", "--key-at", "0", "--timeline", "dangling.txt"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(ReadFile(dir / "absent.txt").find("graphics 0 "), std::string::npos);
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.txt"));
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"a.mod", "orb!.mod", "existing.wav", "to-existing.wav", "dangling.wav",
                                                 "absent.wav", "dangling.txt", "absent.txt"}));
}

// A file already at an output's name is replaced only with --force, in orb
// as in modplay; standard input and output, by any of their names, are the
// files they are: compared with the other paths, and written in place.
TEST_F(Outputs, AFileThereIsReplacedOnlyWhenForcedAndStandardStreamsAreFilesToo) {
  PlaceModules();
  const std::string orb = (BuildDir() / "orb").string(), modplay = (BuildDir() / "modplay").string();
  const std::string show = orb + " --headless --no-music --key-at 0";
  struct Case {
    std::string line;  // run by sh in the test's folder
    int code;
    std::string says;  // in its standard error
    std::string kept;  // a file that must stay as it was
    std::string made;  // a file that must hold the timeline's last line
  };
  const Case cases[] = {
      {show + " --wav old.txt", 2, "old.txt: the file exists (use --force to overwrite it)", "old.txt", ""},
      {show + " --timeline old.txt", 2, "old.txt: the file exists", "old.txt", ""},
      {show + " --digest old.txt", 2, "old.txt: the file exists", "old.txt", ""},
      {modplay + " --force --wav /dev/stdin - < a.mod", 2, "are the same file", "a.mod", ""},
      {orb + " --headless --music --module - --wav /dev/stdin --force < orb!.mod", 2, "are the same file", "orb!.mod",
       ""},
      {show + " --timeline /dev/stdout | cat > piped.txt", 0, "", "", "piped.txt"},
      {show + " --timeline - | cat > dash.txt", 0, "", "", "dash.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WriteFile(dir / "old.txt", kOld);
    const std::string kept = c.kept.empty() ? "" : ReadFile(dir / c.kept);
    Result r = RunProgram({.argv = {"/bin/sh", "-c", c.line}, .dir = dir});
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    if (!c.kept.empty()) {
      EXPECT_TRUE(ReadFile(dir / c.kept) == kept);
    }
    if (!c.made.empty()) {
      EXPECT_NE(ReadFile(dir / c.made).find("\ngraphics 0 "), std::string::npos);
    }
  }
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"a.mod", "orb!.mod", "old.txt", "piped.txt", "dash.txt"}));
}

// An output that fails at the run's end (a device that takes nothing)
// fails the run, and none of its outputs are named: the earlier files and
// the earlier run's frames stay as they were.
TEST_F(Outputs, ARunThatFailsAtItsEndKeepsNoneOfItsOutputs) {
  fs::create_directories(dir / "f");
  WriteFile(dir / "f" / "frame-000000.png", kOld);
  WriteFile(dir / "t.txt", kOld);
  Result r = Run("orb", {"--headless", "--no-music", "--key-at", "0", "--wav", "w.wav", "--timeline", "t.txt",
                         "--frames", "f", "--digest", "/dev/full", "--force"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("cannot write /dev/full: No space left on device"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir / "t.txt"), kOld);
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"f", "t.txt"}));
  EXPECT_EQ(Entries(dir / "f"), (std::set<std::string>{"frame-000000.png"}));
  EXPECT_EQ(ReadFile(dir / "f" / "frame-000000.png"), kOld);
}

// Ended by a signal in the middle: what was at the outputs' names before
// stays, and no temporary file is left.
TEST_F(Outputs, ASignalMidwayLeavesTheEarlierFilesAsTheyWere) {
  PlaceModules();
  struct Case {
    const char* program;
    std::vector<std::string> args;
    // What the program writes to the terminal once it runs; empty: it
    // writes nothing, and its first temporary file tells it.
    std::string started;
    std::vector<std::string> outputs;
  };
  const Case cases[] = {
      {"modplay", {"a.mod", "--wav", "o.wav", "--force", "--rate", "192000", "--seconds", "3000"}, "", {"o.wav"}},
      {"orb",
       {"--headless", "--no-music", "--wav", "o.wav", "--timeline", "t.txt", "--digest", "d.txt", "--frames", "f",
        "--force"},
       "rendering frame",
       {"o.wav", "t.txt", "d.txt"}},
  };
  for (const Case& c : cases) {
    for (const std::string& o : c.outputs) WriteFile(dir / o, kOld);
    std::set<std::string> before = Entries(dir);
    PtyProgram p({.argv = Line(c.program, c.args), .dir = dir}, KnownTerminalMode());
    if (c.started.empty()) {
      ASSERT_TRUE(p.WaitUntil([&] { return Entries(dir) != before; })) << c.program << ": " << p.Output();
    } else {
      ASSERT_TRUE(p.WaitFor(c.started)) << c.program << ": " << p.Output();
    }
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(), 143) << c.program << ": " << p.Output();
    for (const std::string& o : c.outputs) EXPECT_TRUE(ReadFile(dir / o) == kOld) << c.program << ' ' << o;
    fs::remove_all(dir / "f");  // frames are renamed into place one by one
    EXPECT_EQ(Entries(dir), before) << c.program;
  }
}

TEST_F(Outputs, ASignalWhileAPipeOutputOpensEndsWith128PlusTheSignal) {
  PlaceModules();
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  const std::vector<std::string> cases[] = {
      Line("orb", {"--headless", "--no-music", "--wav", "pipe"}),
      Line("modplay", {"a.mod", "--wav", "pipe"}),
      // The timeline is opened when the show has ended.
      Line("orb", {"--headless", "--no-music", "--key-at", "0", "--timeline", "pipe"}),
  };
  for (const auto& line : cases) {
    PtyProgram p({.argv = line, .dir = dir}, KnownTerminalMode());
    ASSERT_TRUE(p.WaitUntil([&] {
      const std::vector<std::string> waits = p.KernelWaits();
      return std::find(waits.begin(), waits.end(), "wait_for_partner") != waits.end();
    })) << line[0]
        << ": " << p.Output();
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(), 143) << line[0] << ": " << p.Output();
    EXPECT_NE(p.Output().find(": terminated"), std::string::npos) << p.Output();
  }
}

TEST_F(Outputs, FramesGoIntoANewOrEmptyFolderOrReplaceTheFramesOfAnEarlierRun) {
  const std::vector<std::string> short_show = {"--headless", "--no-music", "--key-at", "0", "--frames", "f"};
  struct Case {
    const char* name;
    std::vector<std::string> files;  // in f before the run
    int code;
    std::string says;  // on stderr
  };
  const Case cases[] = {
      {"a new folder", {}, 0, ""},
      {"frames of a longer run and a temporary one of a killed run",
       {"frame-000000.png", "frame-000001.png", "frame-009999.png", ".frame-000002.png.Ab12Cd"},
       0,
       "orb: replaced the 3 frames of an earlier run in f\n"},
      {"another file", {"frame-000000.png", "notes.txt"}, 2, "f holds notes.txt, which is not a frame"},
      {"a frame-like name", {"frame-12.png"}, 2, "f holds frame-12.png, which is not a frame"},
  };
  Result reference = Run("orb", short_show);
  ASSERT_EQ(reference.code, 0) << reference.err;
  const std::set<std::string> frames = Entries(dir / "f");
  ASSERT_GT(frames.size(), 10u);
  for (const Case& c : cases) {
    fs::remove_all(dir / "f");
    if (!c.files.empty()) fs::create_directories(dir / "f");
    for (const std::string& file : c.files) WriteFile(dir / "f" / file, kOld);
    Result r = Run("orb", short_show);
    EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
    if (c.says.empty()) {
      EXPECT_EQ(r.err, "") << c.name;
    } else {
      EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    }
    if (c.code == 0) {
      EXPECT_EQ(Entries(dir / "f"), frames) << c.name;
      for (const std::string& frame : frames) EXPECT_TRUE(IsWholePng(dir / "f" / frame)) << c.name << ' ' << frame;
    } else {
      EXPECT_EQ(Entries(dir / "f"), std::set<std::string>(c.files.begin(), c.files.end())) << c.name;
      EXPECT_EQ(ReadFile(dir / "f" / c.files.back()), kOld) << c.name;
    }
  }
}

// Two runs writing one path at once: each writes a file of its own, and the
// path ends up with one of them, whole.
TEST_F(Outputs, TwoRunsAtOnceLeaveOneWholeFile) {
  PlaceModules();
  const std::vector<std::string> rates = {"44100", "48000"};
  std::vector<std::string> alone;
  for (const std::string& rate : rates) {
    Result r = Run("modplay", {"a.mod", "--wav", "alone.wav", "--force", "--seconds", "30", "--rate", rate});
    ASSERT_EQ(r.code, 0) << r.err;
    alone.push_back(ReadFile(dir / "alone.wav"));
  }
  fs::remove(dir / "alone.wav");
  const std::string shared = (dir / "shared.wav").string();
  for (int round = 0; round < 3; ++round) {
    Result results[2];
    std::thread runs[2];
    for (int i = 0; i < 2; ++i) {
      fs::create_directories(dir / ("run" + std::to_string(i)));
      runs[i] = std::thread([&, i] {
        results[i] = RunProgram({.argv = Line("modplay", {(dir / "a.mod").string(), "--wav", shared, "--force",
                                                          "--seconds", "30", "--rate", rates[i]}),
                                 .dir = dir / ("run" + std::to_string(i))});
      });
    }
    for (auto& t : runs) t.join();
    for (const Result& r : results) EXPECT_EQ(r.code, 0) << r.err;
    std::string result = ReadFile(shared);
    EXPECT_TRUE(result == alone[0] || result == alone[1]) << "round " << round << ": " << result.size() << " bytes";
    EXPECT_EQ(Entries(dir), (std::set<std::string>{"a.mod", "orb!.mod", "shared.wav", "run0", "run1"}));
  }
}

// A WAV file that cannot be finished: cut by a full disk or by a file size
// limit, it is not left under its name, and the message names the file and
// the system's reason.
TEST_F(Outputs, AFullDiskOrAFileSizeLimitLeavesTheEarlierFileAndSaysWhy) {
  PlaceModules();
  struct Case {
    const char* program;
    std::vector<std::string> args;  // writing to OUT
    const char* output;
  };
  const Case cases[] = {
      {"modplay", {"a.mod", "--wav", "OUT", "--force", "--seconds", "20"}, "o.wav"},
      // The digest of a run that failed is not written either.
      {"orb", {"--headless", "--no-music", "--wav", "OUT", "--digest", "d.txt", "--force"}, "o.wav"},
  };
  auto with_output = [](std::vector<std::string> args, const std::string& out) {
    for (auto& a : args)
      if (a == "OUT") a = out;
    return args;
  };
  for (const Case& c : cases) {
    WriteFile(dir / c.output, kOld);
    Result r = Run(c.program, with_output(c.args, c.output), {.limits = {{RLIMIT_FSIZE, rlim_t{1} << 20}}});
    EXPECT_EQ(r.code, 1) << c.program << ": " << r.err;
    EXPECT_NE(r.err.find(std::string(c.output) + ": File too large\n"), std::string::npos) << r.err;
    EXPECT_TRUE(ReadFile(dir / c.output) == kOld) << c.program;
    EXPECT_EQ(Entries(dir), (std::set<std::string>{"a.mod", "orb!.mod", c.output})) << c.program;
  }

  if (!MountSmallDisk()) GTEST_SKIP() << "no tmpfs could be mounted (the test needs root): the full disk is not tried";
  const fs::path disk = dir / "disk";
  for (const Case& c : cases) {
    const std::string out = (disk / c.output).string();
    WriteFile(out, kOld);
    Result r = Run(c.program, with_output(c.args, out));
    EXPECT_EQ(r.code, 1) << c.program << ": " << r.err;
    EXPECT_NE(r.err.find(out + ": No space left on device\n"), std::string::npos) << r.err;
    EXPECT_TRUE(ReadFile(out) == kOld) << c.program;
    EXPECT_EQ(Entries(disk), std::set<std::string>{c.output}) << c.program;
  }
  // Frames: each one whole under its name, up to the one that did not fit,
  // whose file and reason are told instead of the encoder's own words.
  Result r = Run("orb", {"--headless", "--no-music", "--frames", (disk / "f").string()});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find(".png: No space left on device\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("libpng"), std::string::npos) << r.err;
  for (const std::string& frame : Entries(disk / "f")) EXPECT_TRUE(IsWholePng(disk / "f" / frame)) << frame;
  // The timeline, on a disk with no room left.
  fs::remove_all(disk / "f");
  WriteFile(disk / "t.txt", kOld);
  WriteFile(disk / "filler", std::string(4 << 20, 'x'));
  r = Run("orb", {"--headless", "--no-music", "--key-at", "0", "--timeline", (disk / "t.txt").string(), "--force"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("t.txt: No space left on device\n"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(disk / "t.txt"), kOld);
  EXPECT_EQ(Entries(disk), (std::set<std::string>{"o.wav", "t.txt", "filler"}));
}

// A length known before the start that a WAV file cannot hold is refused
// then, not written with a header that says less.
TEST_F(Outputs, AWavOfMoreThan4GiBIsRefusedBeforeItStarts) {
  PlaceModules();
  Result r = Run("modplay", {"a.mod", "--wav", "o.wav", "--rate", "192000", "--seconds", "5600"});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(r.err, "modplay: o.wav: 5600 s at 192000 Hz is more sound than a WAV file holds (4 GiB)\n");
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"a.mod", "orb!.mod"}));
}

}  // namespace
