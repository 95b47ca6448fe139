#include "host/os/program_main.h"

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "host/os/standard_streams.h"

namespace host {

int ProgramMain(const char* program, const std::function<int()>& run) {
  // Before anything is opened: a closed standard stream would otherwise
  // be the number of the first file opened.
  EnsureStandardStreams();
  int code = 0;
  try {
    code = run();
  } catch (const std::bad_alloc&) {
    // Everything the run held is given back on the way here: the terminal
    // restored and the outputs closed.
    std::fprintf(stderr, "%s: out of memory\n", program);
    code = 1;
  } catch (const std::length_error&) {
    std::fprintf(stderr, "%s: out of memory\n", program);
    code = 1;
  }
  std::string error;
  if (!FinishOutput(stdout, &error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    if (code == 0) code = 1;
  }
  return code;
}

}  // namespace host
