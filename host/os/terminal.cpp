#include "host/os/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "host/os/signals.h"
#include "viewer/keys.h"

namespace host {

bool ForegroundOn(int fd) {
  // ENOTTY: no terminal, or not the one that controls this process.
  const pid_t foreground = tcgetpgrp(fd);
  return foreground < 0 || foreground == getpgrp();
}

namespace {

termios g_saved{};
std::atomic<bool> g_saved_valid{false};
// The key mode, and whether the terminal is in it; a stop (Ctrl+Z) leaves it
// and the continue (fg) takes it again.
termios g_keys{};
std::atomic<bool> g_key_mode{false};
std::atomic<bool> g_continued{false};

// Sets the terminal's mode, and drops what was typed and not read if
// `flush`, only while the program is in the foreground: the terminal is
// the shell's in the background. SIGTTOU is held meanwhile, so that losing
// the foreground between the look and the change (a shell that takes the
// terminal back when the script that started the program stops) cannot
// stop the program in the middle. Safe in a signal handler.
void SetModeInForeground(const termios& mode, bool flush) {
  sigset_t ttou;
  sigset_t before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &before);
  if (ForegroundOn(STDIN_FILENO)) {
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    if (flush) tcflush(STDIN_FILENO, TCIFLUSH);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void OnStop(int);

void CatchStops() {
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &sa, nullptr);
}

// Ctrl+Z: the shell gets its terminal back as it was, then the program stops
// as it would without this handler.
void OnStop(int) {
  const int saved_errno = errno;
  if (g_key_mode) SetModeInForeground(g_saved, false);
  g_continued = false;
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTSTP, &sa, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // The kernel drops a SIGTSTP to a process group that no shell controls
  // (an orphaned one); the user asked for a stop all the same.
  if (!g_continued) raise(SIGSTOP);
  errno = saved_errno;
}

// fg (or any SIGCONT): the stop handler again, and the key mode if it was on
// and the program is in the foreground; in the background a change of mode
// would only stop it again, and the next fg comes back here.
void OnContinue(int) {
  const int saved_errno = errno;
  g_continued = true;
  CatchStops();
  if (g_key_mode) SetModeInForeground(g_keys, false);
  errno = saved_errno;
}

// In the background the terminal is already as it was (the stop put it
// back), and a change would stop the program (SIGTTOU) on its way out.
void RestoreSaved() {
  g_key_mode = false;
  if (g_saved_valid.exchange(false)) SetModeInForeground(g_saved, true);
}

}  // namespace

void RestoreTerminalAtOnce() { RestoreSaved(); }

void InstallJobControl() {
  CatchStops();
  struct sigaction cont {};
  cont.sa_handler = OnContinue;
  sigemptyset(&cont.sa_mask);
  cont.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &cont, nullptr);
}

Terminal::Terminal() : input_tty_(isatty(STDIN_FILENO)), output_tty_(isatty(STDOUT_FILENO)) {}

Terminal::~Terminal() { Restore(); }

bool Terminal::InForeground() const { return input_tty_ && ForegroundOn(STDIN_FILENO); }

void Terminal::EnterKeyMode() {
  if (!input_tty_ || raw_) return;
  if (tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
  g_saved_valid = true;
  std::atexit(RestoreSaved);
  termios t = g_saved;
  // No line editing and no echo; Ctrl+C still raises SIGINT.
  t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  g_keys = t;
  tcsetattr(STDIN_FILENO, TCSANOW, &t);
  g_key_mode = true;
  raw_ = true;
}

void Terminal::RenewKeyMode() {
  if (raw_ && g_key_mode) SetModeInForeground(g_keys, false);
}

void Terminal::Restore() {
  if (!raw_) return;
  g_key_mode = false;
  RestoreSaved();
  raw_ = false;
}

std::optional<uint8_t> Terminal::ReadByte(int timeout_ms) {
  if (input_closed_) return std::nullopt;
  pollfd pfd{STDIN_FILENO, POLLIN, 0};
  if (poll(&pfd, 1, timeout_ms) <= 0) return std::nullopt;
  unsigned char c = 0;
  const ssize_t n = read(STDIN_FILENO, &c, 1);
  if (n == 1) return c;
  // A signal (Ctrl+Z, a resize) between the poll and the read is no end.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return std::nullopt;
  input_closed_ = true;
  return std::nullopt;
}

std::optional<platform::Key> Terminal::ReadKey(int timeout_ms) {
  using std::chrono::milliseconds;
  // Not a terminal: the bytes as they come, Escape among them, with no
  // sequences to wait for.
  if (!input_tty_) {
    auto byte = ReadByte(timeout_ms);
    if (!byte) return std::nullopt;
    return KeyForCharacter(*byte);
  }
  const auto until = Clock::now() + milliseconds(timeout_ms);
  for (;;) {
    const auto now = Clock::now();
    // An Escape or a sequence begun waits no longer than its bytes may
    // take to come.
    auto end = until;
    if (keys_.Waiting()) end = std::min(end, last_byte_ + EscapeDecoder::kEscapeWait);
    const auto wait = std::chrono::duration_cast<milliseconds>(end - now).count();
    auto byte = ReadByte(static_cast<int>(std::max<milliseconds::rep>(wait, 0)));
    if (byte) {
      last_byte_ = Clock::now();
      if (auto key = keys_.Feed(*byte)) return viewer::BiosKey(*key);
      continue;
    }
    // At the end of the input, what was begun is all there is.
    const auto quiet = input_closed_ ? EscapeDecoder::kEscapeWait
                                     : std::chrono::duration_cast<milliseconds>(Clock::now() - last_byte_);
    if (auto key = keys_.Silence(quiet)) return viewer::BiosKey(*key);
    if (input_closed_ || Clock::now() >= until) return std::nullopt;
  }
}

std::optional<platform::Key> Terminal::WaitKey() {
  for (;;) {
    if (InterruptRequested() || input_closed_) return std::nullopt;
    auto k = ReadKey(20);
    if (k) return k;
  }
}

std::optional<platform::Key> Terminal::PollKey() {
  if (!input_tty_) return std::nullopt;
  return ReadKey(0);
}

int TerminalColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void Terminal::Clear() {
  if (output_tty_) {
    Write("\x1b[2J\x1b[H");
  } else if (!at_line_start_) {
    // Piped output cannot be cleared; start the new screen on a line of its own.
    Write("\n");
  }
}

void Terminal::Write(std::string_view text) {
  if (!text.empty()) at_line_start_ = text.back() == '\n';
  while (!text.empty()) {
    ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR && !InterruptRequested()) continue;
    if (n <= 0) {
      if (write_error_ == 0) write_error_ = n < 0 ? errno : EIO;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace host
