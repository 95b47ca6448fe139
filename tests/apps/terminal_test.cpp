// `orb` and `modplay` on a terminal: however they end (their own end, a
// run-time error, Ctrl+C, SIGTERM, a hang-up) the terminal is left in the
// mode it had, and the exit code tells a shell what happened.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/apps/support/program.h"

namespace {

using namespace apps_testing;

struct OnATerminal : testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("orb-tty-" + std::to_string(getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // The terminal's mode after the program is as it was before, and it edits
  // lines and echoes again.
  static void ExpectRestored(const PtyProgram& p, const std::string& name) {
    EXPECT_EQ(ModeDifferences(p.ModeBefore(), p.Mode()), "") << name;
    EXPECT_TRUE(p.Mode().c_lflag & ECHO) << name;
    EXPECT_TRUE(p.Mode().c_lflag & ICANON) << name;
  }
};

enum class End { Own, CtrlC, CtrlBackslash, Sigint, Sigquit, Sigterm, Sighup };

void EndIt(PtyProgram& p, End how) {
  switch (how) {
    case End::Own:
      break;
    case End::CtrlC:
      p.Type("\x03");  // the terminal turns it into SIGINT for the whole foreground group
      break;
    case End::CtrlBackslash:
      p.Type("\x1c");  // SIGQUIT, which by default dumps core and leaves the terminal as it is
      break;
    case End::Sigint:
      p.Signal(SIGINT);
      break;
    case End::Sigquit:
      p.Signal(SIGQUIT);
      break;
    case End::Sigterm:
      p.Signal(SIGTERM);
      break;
    case End::Sighup:
      p.Signal(SIGHUP);
      break;
  }
}

TEST_F(OnATerminal, OrbPutsTheTerminalBackAndExitsWith128PlusTheSignal) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool mid_show;  // ended while frames are being written, else at the question
    End how;
    int code;
    const char* says;
  };
  const std::vector<std::string> frames = {"--headless", "--frames", "f"};
  std::vector<std::string> short_show = frames;
  short_show.insert(short_show.end(), {"--key-at", "60"});
  const std::vector<std::string> heap = {"--headless", "--heap-budget", "100000"};
  const std::vector<std::string> record = {"--record", "show.mp4", "--frames", "f"};
  const Case cases[] = {
      {"its own end", short_show, true, End::Own, 0, "See you all at"},
      {"Ctrl+C at the question", {"--headless"}, false, End::CtrlC, 130, "orb: interrupted"},
      {"SIGTERM at the question", {"--headless"}, false, End::Sigterm, 143, "orb: terminated"},
      {"Ctrl+\\ at the question", {"--headless"}, false, End::CtrlBackslash, 131, "orb: quit"},
      {"SIGQUIT in the show", frames, true, End::Sigquit, 131, "orb: quit"},
      {"Ctrl+C in the show", frames, true, End::CtrlC, 130, "orb: interrupted"},
      {"SIGINT in the show", frames, true, End::Sigint, 130, "orb: interrupted"},
      {"SIGTERM in the show", frames, true, End::Sigterm, 143, "orb: terminated"},
      {"SIGHUP in the show", frames, true, End::Sighup, 129, "orb: the terminal hung up"},
      {"run-time error 203", heap, false, End::Own, 203, "Runtime error 203 at AllocatePages (page 2)."},
      // The encoder runs beside the show: Ctrl+C must end the show, not
      // the encoder under it.
      {"Ctrl+C while recording", record, true, End::CtrlC, 130, "orb: interrupted"},
  };
  const EnvChanges ffmpeg = FakeFfmpeg(dir);
  for (const Case& c : cases) {
    fs::remove_all(dir / "f");
    std::vector<std::string> argv = {(BuildDir() / "orb").string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    PtyProgram p({.argv = argv, .dir = dir, .env = ffmpeg}, KnownTerminalMode());
    ASSERT_TRUE(p.WaitFor("Do you want music? ")) << c.name << ": " << p.Output();
    if (c.mid_show) {
      p.Type("n");
      ASSERT_TRUE(p.WaitFor("orb: rendering frame 1 of")) << c.name << ": " << p.Output();
    } else if (c.how == End::Own) {
      p.Type("n");
    }
    EndIt(p, c.how);
    EXPECT_EQ(p.Wait(), c.code) << c.name << ": " << p.Output();
    EXPECT_NE(p.Output().find(c.says), std::string::npos) << c.name << ": " << p.Output();
    ExpectRestored(p, c.name);
  }
  // Its output to a pipe that no one reads (`orb | true`): the first line
  // written ends the program as a signal does, with the terminal put back.
  {
    PtyProgram p({.argv = {(BuildDir() / "orb").string(), "--headless"}, .dir = dir, .output_to_closed_pipe = true},
                 KnownTerminalMode());
    EXPECT_EQ(p.Wait(), 141) << p.Output();
    EXPECT_NE(p.Output().find("orb: the output was closed"), std::string::npos) << p.Output();
    ExpectRestored(p, "output closed");
  }
  // The interrupted recording left nothing behind.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().rfind("show.mp4", 0), std::string::npos) << e.path();
}

// A recording's progress on the terminal: the frame of the show's length,
// the share done and the time left, a line written over; finished when the
// graphics mode ends, so that the show's end text begins a line of its own.
TEST_F(OnATerminal, OrbsProgressLineTellsTheShareAndTheTimeLeftAndEndsBeforeTheEndText) {
  // An encoder that takes ten frames every 20 ms: the lens part lasts about
  // three seconds, so the line is written over with the time left, whatever
  // the machine's speed.
  const EnvChanges slow =
      StandInFfmpeg(dir,
                    "cat <&3 >/dev/null &\nwhile [ \"$(head -c 1920000 | wc -c)\" -gt 0 ]; do sleep 0.02; done\nwait\n"
                    "echo done >\"$last\"\n");
  PtyProgram p({.argv = {(BuildDir() / "orb").string(), "--headless", "--no-music", "--start", "LensPart", "--record",
                         "show.mp4"},
                .dir = dir,
                .env = slow},
               KnownTerminalMode());
  ASSERT_EQ(p.Wait(), 0) << p.Output();
  const std::string& out = p.Output();
  const size_t end_text = out.find("orb - a vexa production");
  ASSERT_NE(end_text, std::string::npos) << out;
  const std::string progress = out.substr(0, end_text);
  EXPECT_NE(progress.find("\rorb: rendering frame 43"), std::string::npos) << progress;
  EXPECT_NE(progress.find(" of 5772 (7"), std::string::npos) << progress;
  EXPECT_NE(progress.find(" s left"), std::string::npos) << progress;
  const size_t done = progress.rfind("\rorb: rendered 1461 frames (20.8 s of the show) in ");
  ASSERT_NE(done, std::string::npos) << progress;
  EXPECT_EQ(out.find("orb: render", done + 2), std::string::npos) << out;
  // The line ends, and then the show clears its console for the end text.
  const size_t line_end = progress.find("\r\n", done);
  ASSERT_NE(line_end, std::string::npos) << progress;
  EXPECT_EQ(progress.substr(line_end), "\r\n\x1b[2J\x1b[H") << progress.substr(done);
}

// The question answered from the terminal's keys: a sequence is one key,
// Escape alone is the key once nothing follows it, and a sequence no key is
// made of (Alt with a key, an arrow with Ctrl) is no answer.
TEST_F(OnATerminal, OrbReadsTheAnswerFromTheTerminalsKeys) {
  struct Case {
    const char* name;
    std::string typed;
    const char* music;
  };
  const Case cases[] = {
      {"Y", "Y", "music yes"},
      {"Up", "\x1b[A", "music no"},
      {"Escape alone", "\x1b", "music no"},
      {"Ctrl+Up, then y", "\x1b[1;5Ay", "music yes"},
      {"Alt+n, then y", "\x1bny", "music yes"},
  };
  for (const Case& c : cases) {
    const fs::path digest = dir / "digest.txt";
    const std::vector<std::string> argv = {(BuildDir() / "orb").string(), "--headless", "--digest", digest.string(),
                                           "--force"};
    PtyProgram p({.argv = argv, .dir = dir}, KnownTerminalMode());
    ASSERT_TRUE(p.WaitFor("Do you want music? ")) << c.name << ": " << p.Output();
    p.Type(c.typed);
    EXPECT_EQ(p.Wait(), 0) << c.name << ": " << p.Output();
    EXPECT_NE(ReadFile(digest).find(std::string("\n") + c.music + "\n"), std::string::npos) << c.name;
    // The answer is not echoed, and ends the question's line.
    const std::string out = p.Output();
    const size_t after = out.find("Do you want music? ") + std::string("Do you want music? ").size();
    EXPECT_TRUE(out.compare(after, 2, "\r\n") == 0 || out.compare(after, 1, "\n") == 0) << c.name << ": " << out;
  }
}

// Ctrl+Z hands the shell its terminal as it was and stops the program; fg
// (SIGCONT) takes the key mode again and the program goes on where it was.
TEST_F(OnATerminal, OrbStoppedGivesTheTerminalBackAndTakesTheKeysAgainWhenContinued) {
  struct Case {
    const char* name;
    bool typed;     // Ctrl+Z at the terminal, else SIGTSTP sent to the process
    bool mid_show;  // stopped while frames are being written, else at the question
  };
  const Case cases[] = {
      {"Ctrl+Z at the question", true, false},
      {"SIGTSTP at the question", false, false},
      {"Ctrl+Z in the show", true, true},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir / "f");
    const std::vector<std::string> argv = {
        (BuildDir() / "orb").string(), "--headless", "--frames", "f", "--key-at", "60"};
    PtyProgram p({.argv = argv, .dir = dir}, KnownTerminalMode());
    ASSERT_TRUE(p.WaitFor("Do you want music? ")) << c.name << ": " << p.Output();
    EXPECT_FALSE(p.Mode().c_lflag & ECHO) << c.name << ": not in key mode at the question";
    if (c.mid_show) {
      p.Type("n");
      ASSERT_TRUE(p.WaitFor("orb: rendering frame 1 of")) << c.name << ": " << p.Output();
    }
    if (c.typed) {
      p.Type("\x1a");
    } else {
      p.Signal(SIGTSTP);
    }
    ASSERT_TRUE(p.WaitStopped()) << c.name << ": did not stop: " << p.Output();
    ExpectRestored(p, std::string(c.name) + ", stopped");
    p.Signal(SIGCONT);
    const bool keys_again = p.WaitUntil([&] { return !(p.Mode().c_lflag & (ECHO | ICANON)); });
    EXPECT_TRUE(keys_again) << c.name
                            << ": the key mode did not come back: " << ModeDifferences(p.ModeBefore(), p.Mode());
    // The key typed after the continue is the answer, read without echo.
    if (!c.mid_show) p.Type("n");
    EXPECT_EQ(p.Wait(), 0) << c.name << ": " << p.Output();
    EXPECT_NE(p.Output().find("See you all at"), std::string::npos) << c.name << ": " << p.Output();
    ExpectRestored(p, std::string(c.name) + ", at the end");
  }
}

TEST_F(OnATerminal, ModplayPlayingToTheDeviceEndsOnASignalWith128PlusIt) {
  struct Case {
    End how;
    int code;
    const char* says;
  } cases[] = {{End::CtrlC, 130, "modplay: interrupted"},
               {End::CtrlBackslash, 131, "modplay: quit"},
               {End::Sigterm, 143, "modplay: terminated"}};
  for (const Case& c : cases) {
    // SDL's file "device" shows that it plays.
    const fs::path device = dir / "device.raw";
    fs::remove(device);
    PtyProgram p({.argv = {(BuildDir() / "modplay").string(), (BuildDir() / "orb!.mod").string()},
                  .dir = dir,
                  .env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", device.string()}}},
                 KnownTerminalMode());
    ASSERT_TRUE(p.WaitForFile(device)) << p.Output();
    EndIt(p, c.how);
    EXPECT_EQ(p.Wait(), c.code) << p.Output();
    EXPECT_NE(p.Output().find(c.says), std::string::npos) << p.Output();
    ExpectRestored(p, c.says);
  }
}

}  // namespace
