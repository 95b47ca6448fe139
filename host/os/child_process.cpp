#include "host/os/child_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace host {

int SpawnInGroup(const std::vector<std::string>& args, const ChildFds& fds, pid_t group, pid_t* pid) {
  // All that the child needs is made before the fork: between the fork and
  // the exec it makes only system calls.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The exec's failure comes back on a pipe that the exec closes.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  // No handler of this program runs in the child: every signal is held
  // until the child has put them back to their defaults.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, group);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(sig, &dfl, nullptr);
    // Killed with this program, even by a SIGKILL that leaves it no time
    // to end its children; a parent gone before this was set is seen here.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int error = 0;
    if (dup2(fds.in, 0) < 0 || dup2(fds.out >= 0 ? fds.out : null, 1) < 0 ||
        dup2(fds.log >= 0 ? fds.log : null, 2) < 0 || (fds.fd3 >= 0 && dup2(fds.fd3, 3) < 0)) {
      error = errno;
    } else {
      execve(argv[0], argv.data(), environ);
      error = errno;
    }
    while (write(report[1], &error, sizeof error) < 0 && errno == EINTR) {
    }
    _exit(127);
  }
  const int fork_error = child < 0 ? errno : 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  close(report[1]);
  if (fork_error != 0) {
    close(report[0]);
    return fork_error;
  }
  // Set here as well, so that the group is there once this returns,
  // whichever of the two runs first.
  setpgid(child, group == 0 ? child : group);
  int error = 0;
  ssize_t n;
  while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof error)) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return error != 0 ? error : ENOEXEC;
  }
  *pid = child;
  return 0;
}

std::string DescribeExit(int status, const std::string& who) {
  if (WIFEXITED(status)) return who + " exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    return who + " was killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
  }
  return who + " ended";
}

bool EndedWell(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace host
