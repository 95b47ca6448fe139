/*
 * Checks how ExitCode turns a RunResult into the process's exit status, from a table of results
 * built by hand, so no show has to run. The way the run ended decides which field counts: the
 * show's own code, the signal number, or neither. A file left unfinished matters last, and turns
 * just a 0 into 1.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "apps/orb/run_end.h"

namespace apps {
namespace {

TEST(RunExitCode, EachWayARunEnds) {
  struct Case {
    const char* what;
    RunResult result;
    int exit_code;
  };
  // Fields a row does not name keep their defaults. Signals give 128 plus their number: SIGINT is
  // 2, hence 130, and SIGTERM is 15, hence 143. A closed window gives 0 even with a code of 2 set.
  const Case cases[] = {
      {"the show's end", {.end = RunEnd::kCompleted}, 0},
      {"the show's own code", {.end = RunEnd::kCompleted, .code = 2}, 2},
      {"a run-time error", {.end = RunEnd::kRuntimeError, .code = 203}, 203},
      {"Ctrl+C", {.end = RunEnd::kInterrupted, .signal = SIGINT}, 130},
      {"SIGTERM", {.end = RunEnd::kInterrupted, .signal = SIGTERM}, 143},
      {"a closed output pipe", {.end = RunEnd::kInterrupted, .signal = SIGPIPE}, 141},
      {"a closed window", {.end = RunEnd::kWindowClosed, .code = 2}, 0},
      {"a failure on this machine", {.end = RunEnd::kFailed}, 1},
      // A file that cannot be finished fails a run that would succeed, and
      // leaves any other code as it is.
      {"the show's end, a file unfinished", {.end = RunEnd::kCompleted, .finish_failed = true}, 1},
      {"the show's code, a file unfinished", {.end = RunEnd::kCompleted, .code = 2, .finish_failed = true}, 2},
      {"a run-time error, a file unfinished", {.end = RunEnd::kRuntimeError, .code = 203, .finish_failed = true}, 203},
      {"Ctrl+C, a file unfinished", {.end = RunEnd::kInterrupted, .signal = SIGINT, .finish_failed = true}, 130},
      {"a closed window, a file unfinished", {.end = RunEnd::kWindowClosed, .finish_failed = true}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ExitCode(c.result), c.exit_code) << c.what;
}

}  // namespace
}  // namespace apps
