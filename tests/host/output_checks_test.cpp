/*
 * Tests for the checks a run makes on its output paths before it writes to them. Each file case
 * builds a RunFiles from roles and paths inside a scratch folder, passes it to one check or to the
 * whole sequence in CheckOutputs, and compares the kind and message of the CheckResult. Many cases
 * then read the folder back, because a check must leave the files there as they were, even when
 * forcing is allowed. RemoveFiles, which does delete, and the terminal check on a file descriptor
 * are tested at the end.
 */
#include "host/os/output_checks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using host::CheckResult;
using host::RunFiles;
using host::RunOutput;
using Kind = CheckResult::Kind;

// Gives each test a fresh folder, named after the process and the test so that parallel runs do
// not share one.
struct OutputChecks : testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("orb-output-checks-" + std::to_string(getpid()) + "-" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by a killed run can carry the same name once its process number is used again,
    // and its files would upset the listings compared below.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string At(const std::string& name) const { return (dir / name).string(); }
  // The stream is a temporary, so the file is flushed and closed when the statement ends and a
  // check may look at it at once. The parent folder must exist already.
  void Write(const std::string& name, const std::string& text = "old") const { std::ofstream(dir / name) << text; }
  // A missing file reads as an empty string, so a comparison with "old" also shows that the file
  // is still there.
  std::string Read(const std::string& name) const {
    std::ifstream in(dir / name);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Lists files and folders by bare name, one level deep. The set makes the result independent of
  // the order in which the system lists them.
  std::set<std::string> Entries(const std::string& name = "") const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / name)) names.insert(e.path().filename().string());
    return names;
  }
};

// A refusal exits with 2 and a failure with 1, so a calling script can tell the two apart.
TEST(CheckResult, TellsItsExitCode) {
  EXPECT_EQ(CheckResult::Ok().ExitCode(), 0);
  EXPECT_EQ(CheckResult::Refused("no").ExitCode(), 2);
  EXPECT_EQ(CheckResult::Failed("no").ExitCode(), 1);
  EXPECT_TRUE(CheckResult::Ok().Passed());
  EXPECT_FALSE(CheckResult::Refused("no").Passed());
}

// Two names of one file, however they reach it, are refused when one of
// them is written; files only read may be one.
TEST_F(OutputChecks, OutputsThatNameOneFileAreRefusedNamingBoth) {
  Write("song.mod");
  Write("other.mod");
  // A relative target is resolved from the folder that holds the link, so this reaches song.mod in
  // the scratch folder whatever the working directory is.
  fs::create_symlink("song.mod", dir / "link.wav");
  fs::create_hard_link(dir / "song.mod", dir / "hard.wav");
  // absent.wav is never created, so this link and its target have no existing file whose identity
  // could be compared; the clash has to be found from the paths.
  fs::create_symlink("absent.wav", dir / "dangling.wav");
  // The folder has to exist for "sub/../x" to resolve to "x".
  fs::create_directories(dir / "sub");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> outputs, inputs;  // role, file in dir
    std::string clash;  // the message, with "@" for the folder; empty: none
  };
  const Case cases[] = {
      {"one output twice", {{"--wav", "x"}, {"--timeline", "x"}}, {}, "--wav @/x and --timeline @/x are the same file"},
      {"through ..", {{"--wav", "sub/../x"}, {"--digest", "x"}}, {}, "--wav @/sub/../x and --digest @/x"},
      {"a link to the module",
       {{"--wav", "link.wav"}},
       {{"the module", "song.mod"}},
       "--wav @/link.wav and the module"},
      {"a hard link", {{"--wav", "hard.wav"}}, {{"the module", "song.mod"}}, "--wav @/hard.wav and the module"},
      {"a link to nothing yet", {{"--wav", "dangling.wav"}, {"--record", "absent.wav"}}, {}, "--wav @/dangling.wav"},
      {"modules only read", {{"--wav", "x"}}, {{"the module", "song.mod"}, {"the module", "link.wav"}}, ""},
      {"apart", {{"--wav", "x"}, {"--timeline", "y"}}, {{"the module", "song.mod"}, {"the module", "other.mod"}}, ""},
  };
  for (const Case& c : cases) {
    // Outputs go in before inputs, which is why the expected messages name the output first. They
    // also quote paths as given: "sub/../x" is not shortened.
    RunFiles files;
    for (const auto& [role, file] : c.outputs) files.AddOutput({.role = role, .path = At(file)});
    for (const auto& [role, file] : c.inputs) files.AddInput(role, At(file));
    CheckResult r = host::CheckSameFiles(files);
    if (c.clash.empty()) {
      EXPECT_TRUE(r.Passed()) << c.name << ": " << r.message;
      continue;
    }
    std::string want = c.clash;
    // Each pass replaces one "@", so "--wav @/x and --timeline @/x" takes two. The loop ends only
    // if the folder's own path contains no "@".
    for (size_t at; (at = want.find('@')) != std::string::npos;) want.replace(at, 1, dir.string());
    EXPECT_EQ(r.kind, Kind::kRefused) << c.name;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the table may leave out the end of a message.
    EXPECT_EQ(r.message.rfind(want, 0), 0u) << c.name << ": " << r.message;
  }
  // The message names the two in the order they were given.
  RunFiles module_first;
  module_first.AddInput("the module", At("song.mod"));
  module_first.AddOutput({.role = "--wav", .path = At("link.wav")});
  EXPECT_EQ(host::CheckSameFiles(module_first).message,
            "the module " + At("song.mod") + " and --wav " + At("link.wav") + " are the same file");
  // Empty paths are no files of the run; standard input is the file it is.
  RunFiles files;
  files.AddInput("the module", "");
  files.AddOutput({.role = "--wav", .path = ""});
  EXPECT_TRUE(files.Paths().empty());
  EXPECT_TRUE(files.Outputs().empty());
  files.AddInput("the module", "-");
  // The two empty paths added above left nothing behind, so the one path counted here is "-".
  EXPECT_EQ(files.Paths().size(), 1u);
}

// A regular file where an output needing force goes is refused unless
// forced; other outputs, and what is not a regular file, are replaced.
TEST_F(OutputChecks, AnExistingFileNeedsForceOnlyWhereTheOutputSaysSo) {
  Write("old.mp4");
  // A link counts as what it leads to: here a regular file, so it is refused just as old.mp4 is.
  fs::create_symlink("old.mp4", dir / "link.mp4");
  fs::create_directories(dir / "folder");
  struct Case {
    std::string path;
    bool needs_force, force, refused;
  };
  // Only an existing regular file with needs_force set and force unset is refused. The new name,
  // the folder and the device pass with the same flags.
  const Case cases[] = {
      {At("old.mp4"), true, false, true},  {At("old.mp4"), true, true, false},  {At("old.mp4"), false, false, false},
      {At("link.mp4"), true, false, true}, {At("new.mp4"), true, false, false}, {At("folder"), true, false, false},
      {"/dev/null", true, false, false},
  };
  for (const Case& c : cases) {
    RunFiles files;
    files.AddOutput({.role = "--record", .path = c.path, .needs_force = c.needs_force});
    CheckResult r = host::CheckExisting(files, c.force);
    EXPECT_EQ(r.kind, c.refused ? Kind::kRefused : Kind::kOk) << c.path << " " << c.needs_force << c.force;
    EXPECT_EQ(r.message, c.refused ? c.path + ": the file exists (use --force to overwrite it)" : "") << c.path;
  }
  // The forced case passed as well, yet the content is unchanged: force permits the overwrite, and
  // the check itself does not carry it out.
  EXPECT_EQ(Read("old.mp4"), "old");
}

TEST(IsFrameFile, KnowsFramesAndTheTemporaryFilesOfFrames) {
  EXPECT_EQ(host::FrameName(0), "frame-000000.png");
  // Six digits are a minimum width, not a limit: larger numbers simply grow longer.
  EXPECT_EQ(host::FrameName(1234567), "frame-1234567.png");
  // A temporary name is a dot, a full frame name, another dot and six more characters. "Ab3dE9"
  // therefore passes while "Ab3dE", with five, does not, and neither does a dotted name with no
  // suffix.
  const std::pair<const char*, bool> cases[] = {
      {"frame-000000.png", true},         {"frame-1234567.png", true},
      {".frame-000042.png.Ab3dE9", true}, {"frame-12.png", false},
      {"frame-00000a.png", false},        {"frame-000000.jpg", false},
      {"Frame-000000.png", false},        {".frame-000042.png", false},
      {".frame-000042.png.Ab3dE", false}, {".notes-000042.png.Ab3dE9", false},
      {"frame-000000.png~", false},       {"", false},
  };
  for (const auto& [name, frame] : cases) EXPECT_EQ(host::IsFrameFile(name), frame) << name;
}

// A folder of frames is made when absent and may hold only the frames of an
// earlier run, which are listed for removal; anything else stops the run.
TEST_F(OutputChecks, AFolderOfFramesIsMadeAndMayHoldOnlyEarlierFrames) {
  Write("plain");
  struct Case {
    const char* name;
    std::string folder;
    // An empty entry makes just the folder, one ending in "/" makes a folder inside it, and any
    // other makes a file.
    std::vector<std::string> entries;  // made in the folder first
    Kind kind;
    std::string message;  // the start of it, "@" for the folder
    size_t earlier;
  };
  const Case cases[] = {
      {"absent", "new", {}, Kind::kOk, "", 0},
      {"empty", "empty", {""}, Kind::kOk, "", 0},
      {"earlier frames",
       "earlier",
       {"frame-000000.png", "frame-000001.png", ".frame-000002.png.xY12ab"},
       Kind::kOk,
       "",
       3},
      {"a foreign file",
       "foreign",
       {"frame-000000.png", "notes.txt"},
       Kind::kRefused,
       "@/foreign holds notes.txt, which is not a frame: --frames takes",
       0},
      {"a frame-like name", "like", {"frame-12.png"}, Kind::kRefused, "@/like holds frame-12.png, which is not", 0},
      {"a folder inside", "inner", {"sub/"}, Kind::kRefused, "@/inner holds sub, which is not a frame", 0},
      {"a file there", "plain", {}, Kind::kFailed, "@/plain: not a folder", 0},
      {"no parent", "absent/f", {}, Kind::kFailed, "@/absent/f: No such file or directory", 0},
  };
  for (const Case& c : cases) {
    for (const std::string& e : c.entries) {
      // Done inside the loop so that a case without entries leaves its path alone: "new" stays
      // absent and "plain" stays a file.
      fs::create_directories(dir / c.folder);
      if (e.empty()) continue;
      if (e.back() == '/')
        fs::create_directories(dir / c.folder / e);
      else
        Write(c.folder + "/" + e, "frame");
    }
    RunFiles files;
    files.AddOutput({.role = "--frames", .path = At(c.folder), .frames_folder = true});
    std::vector<std::string> earlier;
    CheckResult r = host::CheckOutputs(files, false, true, &earlier);
    std::string want = c.message;
    // Every message in this table that is not empty begins with "@", so replacing the first
    // character is enough.
    if (!want.empty()) want.replace(0, 1, dir.string());
    EXPECT_EQ(r.kind, c.kind) << c.name << ": " << r.message;
    EXPECT_EQ(r.message.rfind(want, 0), 0u) << c.name << ": " << r.message;
    // The foreign case holds a real frame too, yet expects 0: a refused folder must offer nothing
    // for removal.
    EXPECT_EQ(earlier.size(), c.earlier) << c.name;
    if (c.kind == Kind::kOk) {
      EXPECT_TRUE(fs::is_directory(dir / c.folder)) << c.name;
      // Nothing is left of the probe; the frames are still there.
      EXPECT_EQ(Entries(c.folder).size(), c.earlier) << c.name;
    }
    // The list holds full paths rather than bare names.
    for (const std::string& frame : earlier) EXPECT_EQ(fs::path(frame).parent_path(), dir / c.folder) << c.name;
  }
  EXPECT_EQ(Read("plain"), "old");
}

// The probe makes a file beside the output and takes it away again: the
// file there is left as it was, and one that cannot be made fails the run.
TEST_F(OutputChecks, TheProbeFindsWhatCannotBeWrittenAndLeavesWhatIsThere) {
  Write("old.wav");
  fs::create_directories(dir / "folder");
  struct Case {
    std::string path;
    std::string failure;  // empty: writable
  };
  // The failures end in the system's own error text, and the whole message is compared, not just
  // its start.
  const Case cases[] = {
      {At("old.wav"), ""},
      {At("new.wav"), ""},
      {"/dev/null", ""},
      {At("folder"), "cannot write " + At("folder") + ": Is a directory"},
      {At("absent/x.wav"), "cannot write " + At("absent/x.wav") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    CheckResult r = host::ProbeWritable(c.path);
    EXPECT_EQ(r.kind, c.failure.empty() ? Kind::kOk : Kind::kFailed) << c.path;
    EXPECT_EQ(r.message, c.failure) << c.path;
  }
  // new.wav passed the probe but must not appear here, nor may any file the probe made.
  EXPECT_EQ(Entries(), (std::set<std::string>{"old.wav", "folder"}));
  EXPECT_EQ(Read("old.wav"), "old");
}

// The checks come in a fixed order, the first that does not pass told:
// same files, existing files, folders of frames, then the probes (only when
// asked for).
TEST_F(OutputChecks, TheWholeCheckTellsTheFirstProblemInItsOrder) {
  Write("old.mp4");
  Write("song.mod");
  fs::create_directories(dir / "f");
  Write("f/notes.txt");
  struct Case {
    const char* name;
    // The tables fill RunOutput by position: role, path, needs_force, frames_folder. Reordering
    // those members would silently swap the two flags.
    std::vector<RunOutput> outputs;
    bool force, probe;
    Kind kind;
    std::string message;  // the start of it, "@" for the folder
  };
  // Its parent folder is never made, so probing this path fails.
  const std::string absent = At("absent/x.wav");
  // Cases also carry problems that belong to later steps. In the second, the frames folder and the
  // unwritable path are listed before old.mp4, yet the existing file is told first: the order
  // follows the checks, not the outputs. Forcing clears that step in the third and exposes the
  // folder.
  const Case cases[] = {
      {"same file first",
       {{"--record", At("old.mp4"), true}, {"--frames", At("f"), false, true}, {"--wav", At("song.mod")}},
       false,
       true,
       Kind::kRefused,
       "--wav @/song.mod and the module"},
      {"then an existing file",
       {{"--frames", At("f"), false, true}, {"--wav", absent}, {"--record", At("old.mp4"), true}},
       false,
       true,
       Kind::kRefused,
       "@/old.mp4: the file exists"},
      {"then the frames",
       {{"--wav", absent}, {"--frames", At("f"), false, true}, {"--record", At("old.mp4"), true}},
       true,
       true,
       Kind::kRefused,
       "@/f holds notes.txt"},
      {"then the probes",
       {{"--wav", absent}, {"--record", At("old.mp4"), true}},
       true,
       true,
       Kind::kFailed,
       "cannot write @/absent/x.wav"},
      {"no probes unless asked", {{"--wav", absent}, {"--record", At("old.mp4"), true}}, true, false, Kind::kOk, ""},
  };
  for (const Case& c : cases) {
    RunFiles files;
    for (const RunOutput& o : c.outputs) files.AddOutput(o);
    // Added last so that a clash reads "--wav ... and the module".
    files.AddInput("the module", At("song.mod"));
    std::vector<std::string> earlier;
    CheckResult r = host::CheckOutputs(files, c.force, c.probe, &earlier);
    std::string want = c.message;
    for (size_t at; (at = want.find('@')) != std::string::npos;) want.replace(at, 1, dir.string());
    EXPECT_EQ(r.kind, c.kind) << c.name << ": " << r.message;
    EXPECT_EQ(r.message.rfind(want, 0), 0u) << c.name << ": " << r.message;
  }
  EXPECT_EQ(Read("old.mp4"), "old");
  EXPECT_EQ(Entries("f"), (std::set<std::string>{"notes.txt"}));
}

TEST_F(OutputChecks, RemovingFilesPassesOverTheGoneAndStopsAtTheFirstThatStays) {
  Write("a");
  Write("b");
  // The inner folder keeps "folder" from being empty, so a plain removal of it cannot succeed.
  fs::create_directories(dir / "folder/inside");
  // "gone" was never made and sits between the other two, so "b" disappears only if the missing
  // file does not end the loop.
  EXPECT_TRUE(host::RemoveFiles({At("a"), At("gone"), At("b")}).Passed());
  EXPECT_TRUE(Entries() == std::set<std::string>{"folder"});
  CheckResult r = host::RemoveFiles({At("folder"), At("other")});
  EXPECT_EQ(r.kind, Kind::kFailed);
  // Only the start is compared, which leaves the system's reason for the failure open.
  EXPECT_EQ(r.message.rfind("cannot remove " + At("folder") + ": ", 0), 0u) << r.message;
}

TEST(CheckNotTerminal, RefusesATerminalAndTakesAPipe) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  EXPECT_TRUE(host::CheckNotTerminal("--wav", pipe_fds[1]).Passed());
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // The terminal's other end can be opened only after access is granted and the pair unlocked, in
  // this order.
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  CheckResult r = host::CheckNotTerminal("--wav", terminal);
  EXPECT_EQ(r.kind, Kind::kRefused);
  // The message shows the output as "-" and speaks of standard output, although the descriptor
  // passed in is another one.
  EXPECT_EQ(r.message, "--wav -: standard output is a terminal (send it to a file or a pipe)");
  close(terminal);
  close(master);
}

}  // namespace
