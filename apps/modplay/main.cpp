#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "apps/modplay/modplay_options.h"
#include "apps/modplay/modplay_run.h"
#include "apps/modplay/terminal_ui.h"
#include "host/os/program_main.h"
#include "host/os/standard_streams.h"
#include "host/os/version.h"

int main(int argc, char** argv) {
  return host::ProgramMain("modplay", [argc, argv] {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = apps::ParseModplayOptions(args, &error);
    if (!options) {
      // The values typed are shown as text that cannot break the line.
      std::fprintf(stderr, "modplay: %s\n", host::PrintableName(error).c_str());
      return 2;
    }
    if (options->help) {
      std::fputs(apps::ModplayUsage().c_str(), stdout);
      return 0;
    }
    if (options->version) {
      std::printf("modplay %s\n", host::kVersion);
      return 0;
    }
    // The keys typed on the terminal, and the title and status lines.
    std::unique_ptr<apps::PlayUi> ui;
    if (!options->info) ui = apps::MakeTerminalUi(options->quiet, stderr);
    return apps::RunModplay(*options, stdout, stderr, ui.get());
  });
}
