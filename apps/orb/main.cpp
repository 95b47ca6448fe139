/*
 * Reads the command line of orb and either answers it at once or hands the options to RunOrb. A
 * command line that cannot be read gives 2, --help and --version give 0.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "apps/orb/orb_options.h"
#include "apps/orb/orb_run.h"
#include "host/os/program_main.h"
#include "host/os/standard_streams.h"
#include "host/os/version.h"

int main(int argc, char** argv) {
  return host::ProgramMain("orb", [argc, argv] {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = apps::ParseOrbOptions(args, &error);
    if (!options) {
      // The values typed are shown as text that cannot break the line.
      std::fprintf(stderr, "orb: %s\n", host::PrintableName(error).c_str());
      return 2;
    }
    // Looked at before the version, so --help --version prints the usage.
    if (options->help) {
      std::fputs(apps::OrbUsage().c_str(), stdout);
      return 0;
    }
    if (options->version) {
      std::printf("orb %s\n", host::kVersion);
      return 0;
    }
    return apps::RunOrb(*options);
  });
}
