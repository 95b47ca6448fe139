/*
 * Starts programs under test as child processes, either with their output sent to files or on a
 * pseudo-terminal, and reports their output and exit code. Both ways first build the command line
 * and environment as strings and the pointer arrays for execve, then fork, redirect, change folder
 * and exec. On the terminal, output gathers in one buffer only while a wait method runs, so those
 * methods read as they poll. A process id above zero means a child not yet collected; the waits,
 * the signals and the destructor depend on it.
 */
#include "tests/apps/support/program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace apps_testing {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point Deadline(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The pointers borrow the strings' own storage, so `strings` must outlive the result and stay
// unchanged until execve. The null at the end is how execve finds the end of the array.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// The command line that runs `s` as it asks: through setpriv with a copy of
// the program when it is to run unprivileged as root.
std::vector<std::string> CommandLine(const Spawn& s) {
  // Without root there is no identity to drop, so the program runs directly, under the test's own
  // user.
  if (!s.unprivileged || geteuid() != 0) return s.argv;
  fs::path copy = s.dir / fs::path(s.argv[0]).filename();
  fs::copy_file(s.argv[0], copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  // The other user must be able to enter the folder and create files in it.
  fs::permissions(s.dir, fs::perms::all);
  // setpriv replaces itself with the program, so the forked process id stays the program's, and
  // signals and exit codes need no translation.
  std::vector<std::string> line = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                   copy.string()};
  line.insert(line.end(), s.argv.begin() + 1, s.argv.end());
  return line;
}

}  // namespace

fs::path BuildDir() {
  const char* b = std::getenv("ORB_BUILD_DIR");
  return b ? fs::path(b) : fs::path(ORB_BUILD_FOLDER);
}

// Reads to the end without asking for a size first, which also suits /proc files that report size
// 0. A file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string ReadAndClose(std::FILE* f) {
  std::rewind(f);
  std::string s;
  // `c` is an int so that a byte 0xFF is kept apart from EOF.
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  std::fclose(f);
  return s;
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

std::vector<std::string> Environment(const EnvChanges& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    std::string name = v.substr(0, v.find('='));
    // Variables to be changed are dropped here and added back below if they have a value, so none
    // appears twice. A display named in `changes` is still set, as that step comes later.
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || changes.count(name)) continue;
    env.push_back(v);
  }
  for (const auto& [name, value] : changes)
    if (value) env.push_back(name + "=" + *value);
  return env;
}

Result RunProgram(const Spawn& s) {
  fs::path out = s.dir / "stdout.txt", err = s.dir / "stderr.txt";
  std::vector<std::string> line = CommandLine(s);
  std::vector<std::string> env = Environment(s.env);
  // Built before the fork because allocating memory in the child is not safe there if the test has
  // other threads.
  std::vector<char*> argv = Pointers(line), envp = Pointers(env);
  auto closed = [&s](int fd) { return std::find(s.closed_fds.begin(), s.closed_fds.end(), fd) != s.closed_fds.end(); };
  Result r;
  pid_t pid = fork();
  if (pid == 0) {
    // Only calls that are safe between fork and exec.
    const char* names[] = {"/dev/null", out.c_str(), err.c_str()};
    for (int fd = 0; fd < 3; ++fd) {
      int opened = open(names[fd], fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // Failed preparation ends with 126 and a failed execve with 127, as in a shell; the caller
      // sees both as ordinary exit codes.
      if (opened < 0 || dup2(opened, fd) < 0) _exit(126);
      // open may return `fd` itself when that number was free; closing it then would undo the
      // redirection.
      if (opened != fd) close(opened);
    }
    for (int fd = 0; fd < 3; ++fd)
      if (closed(fd)) close(fd);
    // Limits survive execve. They are set after the output files are opened, so a limit on open
    // files cannot stop the redirections.
    for (const auto& [resource, value] : s.limits) {
      rlimit limit{value, value};
      if (setrlimit(resource, &limit) != 0) _exit(126);
    }
    if (chdir(s.dir.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (pid > 0) {
    auto end = Deadline(s.timeout);
    int status = 0;
    pid_t done = 0;
    // With a timeout this polls about every 10 ms, where 0 means still running; without one,
    // waitpid blocks. A wait interrupted by a signal is no end of the program.
    while ((done = waitpid(pid, &status, s.timeout > 0 ? WNOHANG : 0)) == 0 || (done < 0 && errno == EINTR)) {
      if (Clock::now() > end) {
        kill(pid, SIGKILL);
        // Collects the killed child and replaces `status`: death by SIGKILL is no exit, so the
        // code becomes -1, unless the program had already exited by itself.
        waitpid(pid, &status, 0);
        break;
      }
      usleep(10000);
    }
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

EnvChanges StandInFfmpeg(const fs::path& dir, const std::string& encoder, const std::string& coder) {
  fs::create_directories(dir / "bin");
  // The loop leaves the last argument in $last. `coder` has to leave the script itself, as `exec
  // cat` does by replacing the shell; otherwise the encoder's lines would run after it.
  WriteFile(dir / "bin" / "ffmpeg",
            "#!/bin/sh\nfor a; do last=$a; done\n[ \"$last\" = pipe:1 ] && " + coder + "\n" + encoder);
  fs::permissions(dir / "bin" / "ffmpeg", fs::perms::owner_all);
  return {{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"}};
}

EnvChanges FakeFfmpeg(const fs::path& dir) {
  // Sound comes on descriptor 3 and frames on standard input. The sound is read in the background
  // so that neither pipe fills up while the other is being read, and `wait` holds the script until
  // the sound has ended.
  return StandInFfmpeg(dir, "cat <&3 >/dev/null &\nwc -c <&0 | tr -d ' ' >\"$last\"\nwait\n");
}

PtyProgram::PtyProgram(const Spawn& s, const termios& mode) {
  std::vector<std::string> line = CommandLine(s);
  std::vector<std::string> env = Environment(s.env);
  std::vector<char*> argv = Pointers(line), envp = Pointers(env);
  termios t = mode;
  winsize size{24, 80, 0, 0};
  // On failure `pid_` stays -1, so the waits give up at once and the destructor closes only what
  // was opened.
  if (openpty(&master_, &slave_, nullptr, &t, &size) != 0) return;
  tcgetattr(slave_, &before_);  // as the terminal took them, before the program runs
  // The program must not inherit these two descriptors. The copies made by dup2 in the child lack
  // the flag and stay open across execve.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // A pipe whose reading end is closed before the program starts.
  int pipe_fds[2] = {-1, -1};
  if (s.output_to_closed_pipe) {
    if (pipe(pipe_fds) != 0) return;
    close(pipe_fds[0]);
  }
  pid_ = fork();
  if (pid_ == 0) {
    // A session of its own with the terminal as its controlling terminal,
    // so that Ctrl+C typed there reaches its process group.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) dup2(slave_, fd);
    if (s.output_to_closed_pipe) {
      dup2(pipe_fds[1], 1);
      close(pipe_fds[1]);
    }
    if (chdir(s.dir.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent keeps `slave_` open, however: the settings can then be read after the program has
  // ended, and its last output is still there to read.
  if (s.output_to_closed_pipe) close(pipe_fds[1]);
}

PtyProgram::~PtyProgram() {
  if (pid_ > 0) {
    // SIGKILL ends a stopped program too, so the wait that follows cannot hang on one.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

void PtyProgram::Drain(int timeout_ms) {
  pollfd p{master_, POLLIN, 0};
  while (poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN)) {
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return;
    output_.append(buf, static_cast<size_t>(n));
    // Only the first poll waits; after that, just what is already there is taken.
    timeout_ms = 0;
  }
}

// Searches everything since the start, so text that came before the call counts. Reading meanwhile
// keeps the program from blocking on a full terminal buffer.
bool PtyProgram::WaitFor(const std::string& text, double seconds) {
  auto end = Deadline(seconds);
  while (output_.find(text) == std::string::npos) {
    if (Clock::now() > end || pid_ <= 0) return false;
    Drain(20);
  }
  return true;
}

bool PtyProgram::WaitUntil(const std::function<bool()>& done, double seconds) {
  auto end = Deadline(seconds);
  while (!done()) {
    if (Clock::now() > end || pid_ <= 0) return false;
    Drain(5);
  }
  return true;
}

std::vector<std::string> PtyProgram::KernelWaits() const {
  const fs::path proc = "/proc/" + std::to_string(pid_);
  std::vector<std::string> waits = {ReadFile(proc / "wchan")};
  // With an error code, a process that is already gone gives an empty list of tasks instead of an
  // exception.
  std::error_code error;
  // The main thread's task has the process id as its name and was read above, so it is skipped.
  for (const auto& task : fs::directory_iterator(proc / "task", error))
    if (task.path().filename() != std::to_string(pid_)) waits.push_back(ReadFile(task.path() / "wchan"));
  return waits;
}

bool PtyProgram::WaitForFile(const fs::path& file, double seconds) {
  auto end = Deadline(seconds);
  while (!fs::exists(file)) {
    if (Clock::now() > end || pid_ <= 0) return false;
    Drain(5);
  }
  return true;
}

void PtyProgram::Type(const std::string& keys) {
  if (write(master_, keys.data(), keys.size()) < 0) return;
}

void PtyProgram::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

bool PtyProgram::WaitStopped(double seconds) {
  if (pid_ <= 0) return false;
  auto end = Deadline(seconds);
  while (Clock::now() <= end) {
    // Only stops: an end stays for Wait() to collect.
    siginfo_t info{};
    // waitid also returns 0 when nothing has stopped, leaving si_pid at 0, hence the second check.
    // A stop is reported once, so the next call waits for a new one.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WNOHANG) == 0 && info.si_pid == pid_) return true;
    Drain(10);
  }
  return false;
}

int PtyProgram::Wait(double seconds) {
  if (pid_ <= 0) return -1;
  auto end = Deadline(seconds);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (Clock::now() > end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    Drain(10);
  }
  // The id is given up once collected, so that neither Signal() nor the destructor can hit another
  // process that got the same number. A second Wait() returns -1.
  pid_ = -1;
  // The last output may still be in the terminal after the exit.
  Drain(50);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

termios PtyProgram::Mode() const {
  termios t{};
  tcgetattr(slave_, &t);
  return t;
}

termios KnownTerminalMode() {
  termios t{};
  t.c_iflag = ICRNL | IXON | IUTF8;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS8 | CREAD | HUPCL;
  // The usual line-editing terminal, but without ECHOCTL and with ^H for
  // erase and 9600 baud.
  t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOKE | IEXTEN;
  // A control character is its key's code with only the low five bits kept: C is 0x43, which gives
  // 0x03, and the backslash 0x5C gives 0x1C.
  t.c_cc[VINTR] = 0x03;
  t.c_cc[VQUIT] = 0x1C;
  t.c_cc[VERASE] = 0x08;
  t.c_cc[VKILL] = 0x15;
  t.c_cc[VEOF] = 0x04;
  t.c_cc[VSTART] = 0x11;
  t.c_cc[VSTOP] = 0x13;
  t.c_cc[VSUSP] = 0x1A;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  // Linux keeps the speed in bits of c_cflag, so it has to be set after that field is assigned.
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  return t;
}

std::string ModeDifferences(const termios& want, const termios& got) {
  std::ostringstream d;
  auto flag = [&](const char* name, tcflag_t a, tcflag_t b) {
    // Octal, as the flag constants are usually written: on Linux, the known mode losing ECHO (010)
    // reads "c_lflag 0104073 became 0104063; ". The stream goes back to decimal for the indexes
    // below.
    if (a != b) d << name << " 0" << std::oct << a << " became 0" << b << std::dec << "; ";
  };
  flag("c_iflag", want.c_iflag, got.c_iflag);
  flag("c_oflag", want.c_oflag, got.c_oflag);
  flag("c_cflag", want.c_cflag, got.c_cflag);
  flag("c_lflag", want.c_lflag, got.c_lflag);
  // The unary plus makes a control character print as a number instead of as a raw byte.
  for (int i = 0; i < NCCS; ++i)
    if (want.c_cc[i] != got.c_cc[i]) d << "c_cc[" << i << "] " << +want.c_cc[i] << " became " << +got.c_cc[i] << "; ";
  if (cfgetispeed(&want) != cfgetispeed(&got) || cfgetospeed(&want) != cfgetospeed(&got)) d << "speed changed; ";
  return d.str();
}

}  // namespace apps_testing
