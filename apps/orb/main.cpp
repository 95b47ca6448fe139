#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/orb/orb_options.h"
#include "apps/orb/orb_run.h"
#include "host/standard_streams.h"
#include "host/version.h"

namespace {

int Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = apps::ParseOrbOptions(args, &error);
  if (!options) {
    // The values typed are shown as text that cannot break the line.
    std::fprintf(stderr, "orb: %s\n", host::PrintableName(error).c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(apps::OrbUsage().c_str(), stdout);
    return 0;
  }
  if (options->version) {
    std::printf("orb %s\n", host::kVersion);
    return 0;
  }
  return apps::RunOrb(*options);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard stream would otherwise
  // be the number of the first file opened.
  host::EnsureStandardStreams();
  int code = 0;
  try {
    code = Run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Everything the run held is given back on the way here: the terminal
    // restored and the outputs closed.
    std::fputs("orb: out of memory\n", stderr);
    code = 1;
  } catch (const std::length_error&) {
    std::fputs("orb: out of memory\n", stderr);
    code = 1;
  }
  std::string error;
  if (!host::FinishOutput(stdout, &error)) {
    std::fprintf(stderr, "orb: %s\n", error.c_str());
    if (code == 0) code = 1;
  }
  return code;
}
