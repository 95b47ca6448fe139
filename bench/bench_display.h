// Processes started with an environment of their own, and a virtual X
// display (Xvfb, with openbox when it is there) for the benchmarks that run
// the show in a window.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace bench {

// A process started with `env` added to this one's, its standard output and
// error into `out` (when given) and its standard input from /dev/null; fd 3
// is `fd3` when it is not -1, and its standard output `fd1` when that is not
// -1. 0 when it could not start.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& out,
                   int fd3 = -1, int fd1 = -1) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> vars(env);
  for (char** e = environ; *e; ++e) vars.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const char* sink = out.empty() ? "/dev/null" : out.c_str();
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, sink, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
  if (fd1 >= 0) posix_spawn_file_actions_adddup2(&actions, fd1, STDOUT_FILENO);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : 0;
}

// A virtual X display of its own for the benchmark's runs, with a window
// manager when openbox is there, as the window checks have.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    if (!bench::Runnable("Xvfb")) {
      error_ = "Xvfb is not installed (make test installs it)";
      return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
      error_ = std::strerror(errno);
      return;
    }
    xvfb_ = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {}, "", fds[1]);
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!xvfb_ || number.empty()) {
      error_ = "Xvfb did not start";
      return;
    }
    display_ = ":" + number;
    if (bench::Runnable("openbox")) {
      wm_ = Spawn({"openbox"}, {"DISPLAY=" + display_}, "");
      usleep(500'000);
    }
  }
  ~VirtualDisplay() {
    for (pid_t p : {wm_, xvfb_}) {
      if (p <= 0) continue;
      kill(p, SIGTERM);
      waitpid(p, nullptr, 0);
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& Display() const { return display_; }
  const std::string& Error() const { return error_; }

 private:
  pid_t xvfb_ = 0, wm_ = 0;
  std::string display_, error_;
};

}  // namespace bench
