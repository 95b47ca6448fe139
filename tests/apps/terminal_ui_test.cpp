// modplay's terminal on a pseudo-terminal, in the process: the test's
// standard input is its slave side, which the UI also writes its lines to;
// the test types on the master side and reads there what was drawn.
#include "apps/modplay/terminal_ui.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/modplay/status_line.h"
#include "tests/apps/support/program.h"

namespace {

using apps::PlayAction;
using apps::PlayRequest;
using apps::PlayStatus;
using apps::PlayTitle;
using apps::PlayUi;
using namespace std::chrono_literals;

// A wait for input that is sure to come is guarded only against a hang.
constexpr std::chrono::seconds kGuard{static_cast<int>(apps_testing::kHangGuard)};

struct OnAPseudoTerminal : testing::Test {
  int master = -1;
  int slave = -1;
  int saved_stdin = -1;
  std::FILE* err = nullptr;

  void SetUp() override {
    termios mode = apps_testing::KnownTerminalMode();
    winsize size{.ws_row = 24, .ws_col = 40};
    ASSERT_EQ(openpty(&master, &slave, nullptr, &mode, &size), 0);
    saved_stdin = dup(STDIN_FILENO);
    ASSERT_EQ(dup2(slave, STDIN_FILENO), STDIN_FILENO);
    err = fdopen(dup(slave), "w");
  }
  void TearDown() override {
    std::fclose(err);
    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);
    close(slave);
    close(master);
  }

  termios Mode() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
  // Whether the slave side holds input not read yet, within `wait`.
  bool InputPending(std::chrono::milliseconds wait) const {
    pollfd p{slave, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(wait.count())) > 0;
  }
  // Types `keys` and waits until they can be read.
  void Type(const std::string& keys) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    ASSERT_TRUE(InputPending(kGuard));
  }
  // What the UI wrote since the last call (once nothing more comes).
  std::string Drawn() {
    std::string out;
    pollfd p{master, POLLIN, 0};
    char buffer[4096];
    while (poll(&p, 1, 50) > 0) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }
  // Polls until `count` requests have come (or the guard against a hang).
  static std::vector<PlayRequest> PollFor(PlayUi& ui, size_t count) {
    std::vector<PlayRequest> got;
    for (auto end = std::chrono::steady_clock::now() + kGuard;
         got.size() < count && std::chrono::steady_clock::now() < end;) {
      for (const PlayRequest& r : ui.Poll()) got.push_back(r);
      std::this_thread::sleep_for(2ms);
    }
    return got;
  }
};

const PlayTitle kTitle{.file = "a.mod", .title = "circus", .format = "M.K. 31-sample", .channels = 4, .file_count = 2};

PlayStatus At(uint16_t position, bool paused = false) {
  return {.position = position, .song_length = 37, .elapsed = position * 10.0, .total = 391, .paused = paused};
}

std::string Line(const PlayStatus& s, size_t width) { return "\r" + apps::StatusLine(kTitle, s, width) + "\x1b[K"; }

TEST_F(OnAPseudoTerminal, KeysComeInKeyModeAndTheTerminalIsLeftAsItWasWithNothingTyped) {
  const termios before = Mode();
  auto ui = apps::MakeTerminalUi(true, err);
  EXPECT_FALSE(Mode().c_lflag & (ECHO | ICANON)) << "no key mode";
  EXPECT_TRUE(Mode().c_lflag & ISIG) << "Ctrl+C would not interrupt";

  Type(" \x1b[C\x1bOA2n+-p");
  const std::vector<PlayRequest> want = {
      {PlayAction::kTogglePause}, {PlayAction::kSeek, 1}, {PlayAction::kSeek, 4},  {PlayAction::kToggleMute, 1},
      {PlayAction::kNextFile, 1}, {PlayAction::kGain, 1}, {PlayAction::kGain, -1}, {PlayAction::kNextFile, -1},
  };
  EXPECT_EQ(PollFor(*ui, want.size()), want);
  // Escape alone: the key, once nothing has followed it for a while.
  Type("\x1b");
  EXPECT_EQ(PollFor(*ui, 1), std::vector<PlayRequest>{{PlayAction::kQuit}});

  // Typed after the last poll, as the player ends: the shell must not get it.
  Type("rm -rf x\n");
  ui.reset();
  EXPECT_EQ(apps_testing::ModeDifferences(before, Mode()), "");
  EXPECT_FALSE(InputPending(100ms)) << "what was typed at the player is left for the shell";
  EXPECT_EQ(Drawn(), "") << "quiet";
}

TEST_F(OnAPseudoTerminal, TheStatusIsDrawnInPlaceWithinTheWidthAtMostTenTimesASecond) {
  auto ui = apps::MakeTerminalUi(false, err);
  ui->Begin(kTitle);
  // The title fits the 40 columns too: without the format.
  EXPECT_EQ(Drawn(), "a.mod: circus (4 channels), file 1/2\r\n");
  // Back to back: the second waits for its time.
  ui->Show(At(1));
  ui->Show(At(2));
  EXPECT_EQ(Drawn(), Line(At(1), 40));
  // ... and comes with a poll when its time has come, though not shown again.
  std::this_thread::sleep_for(110ms);
  ui->Poll();
  EXPECT_EQ(Drawn(), Line(At(2), 40));
  // Nothing changed: nothing drawn.
  std::this_thread::sleep_for(110ms);
  ui->Show(At(2));
  EXPECT_EQ(Drawn(), "");

  // The terminal made narrower: the line follows.
  winsize narrow{.ws_row = 24, .ws_col = 20};
  ASSERT_EQ(ioctl(master, TIOCSWINSZ, &narrow), 0);
  std::this_thread::sleep_for(110ms);
  ui->Show(At(3, true));
  EXPECT_EQ(Drawn(), Line(At(3, true), 20));
  EXPECT_LE(apps::StatusLine(kTitle, At(3, true), 20).size(), 19u);
  // The end is drawn at once, and its line ended.
  ui->End(At(4));
  EXPECT_EQ(Drawn(), Line(At(4), 20) + "\r\n");

  // The next file; its status line is ended too when the UI goes first.
  ui->Begin(PlayTitle{.file = "b.mod", .format = "15-sample", .channels = 4, .file_index = 1, .file_count = 2});
  EXPECT_EQ(Drawn(), "b.mod (4 channels),\r\n");
  ui->Show(At(0));
  EXPECT_NE(Drawn(), "");
  ui.reset();
  EXPECT_EQ(Drawn(), "\r\n");
}

// The title is printed unless quiet, also into a file; the status is drawn
// only on a terminal; keys are read only from a terminal, and anything else
// on standard input (the module itself, for `modplay -`) is left alone.
TEST_F(OnAPseudoTerminal, TitleUnlessQuietStatusOnlyOnATerminalKeysOnlyFromOne) {
  struct Case {
    const char* name;
    bool quiet;
    bool err_to_file;
    bool input_from_pipe;
    const char* shown;
  };
  const Case cases[] = {
      {"quiet on a terminal", true, false, false, ""},
      {"into a file", false, true, false, "a.mod: circus (M.K. 31-sample, 4 channels), file 1/2\n"},
      {"quiet into a file", true, true, false, ""},
      {"input from a pipe", false, false, true, nullptr},
  };
  for (const Case& c : cases) {
    std::FILE* file = std::tmpfile();
    int pipe_ends[2] = {-1, -1};
    if (c.input_from_pipe) {
      ASSERT_EQ(pipe(pipe_ends), 0);
      ASSERT_EQ(write(pipe_ends[1], "q", 1), 1);
      dup2(pipe_ends[0], STDIN_FILENO);
    }
    const termios before = Mode();
    auto ui = apps::MakeTerminalUi(c.quiet, c.err_to_file ? file : err);
    ui->Begin(kTitle);
    ui->Show(At(1));
    if (c.input_from_pipe) {
      std::this_thread::sleep_for(60ms);
      EXPECT_TRUE(ui->Poll().empty()) << c.name;
      EXPECT_EQ(apps_testing::ModeDifferences(before, Mode()), "") << c.name;
    } else {
      Type("q");
      EXPECT_EQ(PollFor(*ui, 1), std::vector<PlayRequest>{{PlayAction::kQuit}}) << c.name;
    }
    ui->End(At(2));
    ui.reset();
    if (c.err_to_file) {
      std::fflush(file);
      std::string text(4096, '\0');
      std::rewind(file);
      text.resize(std::fread(text.data(), 1, text.size(), file));
      EXPECT_EQ(text, c.shown) << c.name;
      EXPECT_EQ(Drawn(), "") << c.name;
    } else if (c.shown) {
      EXPECT_EQ(Drawn(), c.shown) << c.name;
    }
    if (c.input_from_pipe) {
      char left = 0;
      EXPECT_EQ(read(STDIN_FILENO, &left, 1), 1) << c.name;
      EXPECT_EQ(left, 'q') << c.name;
      dup2(slave, STDIN_FILENO);
      close(pipe_ends[0]);
      close(pipe_ends[1]);
    }
    std::fclose(file);
  }
}

}  // namespace
