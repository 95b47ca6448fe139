// Child processes: started with the signals as they were before this
// program changed them, and their ends told in words.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace host {

// The ends of a child's standard streams and of its fd 3 (-1: none); what
// it says goes to `log` (-1: nowhere).
struct ChildFds {
  int in = -1, out = -1, fd3 = -1, log = -1;
};

// Starts `args` in the process group `group` (0: a group of its own), with
// the signals as they were before this program changed them. The child is
// killed when the thread that started it ends, or the program (even by
// SIGKILL): start children from the main thread. 0 or the error number
// (the exec's own, as for a program that is not there).
int SpawnInGroup(const std::vector<std::string>& args, const ChildFds& fds, pid_t group, pid_t* pid);

// How a child ended, as waitpid told it: "`who` exited with status 1",
// "`who` was killed by signal 9 (Killed)".
std::string DescribeExit(int status, const std::string& who);

// Exited with status 0.
bool EndedWell(int status);

}  // namespace host
