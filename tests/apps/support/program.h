// Runs the built programs as a user would: as processes with a clean
// environment (no display), in a folder of their own, on files or on a
// pseudo-terminal.
#pragma once
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace apps_testing {

namespace fs = std::filesystem;

// How long a wait for what a program does may last before the test takes
// it to hang. A guard only: what a test checks never depends on how fast
// the machine is, and a program that is only slow (on a loaded machine, in
// a sanitizer's build) is given all this time.
constexpr double kHangGuard = 300;

// The build folder: where orb, modplay and orb!.mod are.
fs::path BuildDir();
std::string ReadFile(const fs::path& p);
// What was written to `f` (a tmpfile() a program in the process wrote to),
// from its start; the file is closed.
std::string ReadAndClose(std::FILE* f);
void WriteFile(const fs::path& p, const std::string& bytes);

// The environment of the test without a display, with `changes` made:
// a value sets a variable, nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;
std::vector<std::string> Environment(const EnvChanges& changes);

struct Result {
  int code = -1;  // the exit code; -1 when ended by a signal
  std::string out, err;
};

struct Spawn {
  std::vector<std::string> argv;  // argv[0]: the program's path
  fs::path dir;                   // the current folder; stdout.txt and stderr.txt go here
  EnvChanges env;
  // As an unprivileged user (uid and gid 65534) when the test runs as root,
  // so that permission bits bind it; the program is run from a copy in
  // `dir`, which the user can reach.
  bool unprivileged = false;
  // PtyProgram: standard output to a pipe that no one reads, as in
  // `orb | true`, instead of the terminal.
  bool output_to_closed_pipe = false;
  // RunProgram: these of descriptors 0, 1 and 2 closed, as in `orb >&-`.
  std::vector<int> closed_fds;
  // RunProgram: resource limits of the program (RLIMIT_STACK, RLIMIT_AS,
  // ...), soft and hard, as `ulimit` sets them.
  std::map<int, rlim_t> limits;
  // RunProgram: the program is killed after this many seconds (the exit
  // code is then -1); 0 waits as long as it runs.
  double timeout = 0;
};

// Runs the program with stdin from /dev/null and waits for it.
Result RunProgram(const Spawn& s);

// A stand-in for ffmpeg, put in dir/bin; the returned PATH finds it first.
// Started as the encoder it runs `encoder` (shell lines; $last is its last
// argument, the output), and as the sound's coder (its last argument
// pipe:1) it runs `coder`, by default passing the sound through.
EnvChanges StandInFfmpeg(const fs::path& dir, const std::string& encoder, const std::string& coder = "exec cat");

// The stand-in that writes the number of bytes of frames it was given as
// the video, and reads the sound to its end.
EnvChanges FakeFfmpeg(const fs::path& dir);

// The program on the slave side of a pseudo-terminal, as its controlling
// terminal: what it writes comes back from the master side, and what the
// test types there reaches it as keys (Ctrl+C included).
class PtyProgram {
 public:
  // Starts the program on a terminal in `mode`.
  PtyProgram(const Spawn& s, const termios& mode);
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  // Reads the program's output until `text` has appeared or `seconds` have
  // passed; whether it appeared.
  bool WaitFor(const std::string& text, double seconds = kHangGuard);
  // Reads the output until `file` exists; whether it came.
  bool WaitForFile(const fs::path& file, double seconds = kHangGuard);
  // Reads the output until `done()` is true; whether it came true.
  bool WaitUntil(const std::function<bool()>& done, double seconds = kHangGuard);
  // Where the program's threads wait in the kernel, as /proc names it, the
  // main thread's first: "wait_for_partner" in opening a FIFO that no one
  // has opened from the other end, "do_sys_poll" in poll(), ...
  std::vector<std::string> KernelWaits() const;
  void Type(const std::string& keys);
  void Signal(int sig);
  // Waits until the program has stopped (Ctrl+Z, SIGSTOP); whether it did
  // within `seconds`.
  bool WaitStopped(double seconds = kHangGuard);
  // Waits for the end (reading the rest of the output); the exit code, or
  // -1 after `seconds` (the program is then killed) or when a signal ended it.
  int Wait(double seconds = kHangGuard);
  const std::string& Output() const { return output_; }
  // The terminal's settings before the program started, and now.
  const termios& ModeBefore() const { return before_; }
  termios Mode() const;

 private:
  void Drain(int timeout_ms);
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  termios before_{};
  std::string output_;
};

// The settings a terminal has before the program starts: a line-editing,
// echoing terminal with a few settings that differ from the defaults, so
// that a program that restores something else is caught.
termios KnownTerminalMode();
// The differences between two terminal settings, empty when they are equal.
std::string ModeDifferences(const termios& want, const termios& got);

}  // namespace apps_testing
