// How a run of the show ended, and the exit code that tells it.
#pragma once

namespace apps {

enum class RunEnd {
  kCompleted,     // the show ran to its end
  kRuntimeError,  // the run-time library stopped the program
  kInterrupted,   // a signal (Ctrl+C, SIGTERM, a hang-up, a closed output)
  kWindowClosed,  // the user closed the window
  kFailed,        // this machine could not go on: a window, a file, the encoder
};

struct RunResult {
  RunEnd end = RunEnd::kCompleted;
  int code = 0;                // the show's own exit code (kCompleted), the error's (kRuntimeError)
  int signal = 0;              // the signal that ended the run (kInterrupted)
  bool finish_failed = false;  // a file could not be finished after the run
};

// 128 + the signal for a signal, as a shell expects; 0 for a closed window;
// a file that could not be finished turns a run that would end with 0 into 1.
constexpr int ExitCode(const RunResult& r) {
  int rc = 1;
  switch (r.end) {
    case RunEnd::kCompleted:
    case RunEnd::kRuntimeError:
      rc = r.code;
      break;
    case RunEnd::kInterrupted:
      rc = 128 + r.signal;
      break;
    case RunEnd::kWindowClosed:
      rc = 0;
      break;
    case RunEnd::kFailed:
      rc = 1;
      break;
  }
  return rc == 0 && r.finish_failed ? 1 : rc;
}

}  // namespace apps
