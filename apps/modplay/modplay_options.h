// The command line of `modplay`.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/command_line.h"

namespace apps {

struct ModplayOptions {
  std::string file;
  std::string wav;                // render to this file (virtual time)
  std::optional<double> seconds;  // stop after this long, the song's end notwithstanding
  uint32_t rate = 48000;
  bool info = false;
  bool force_15 = false;  // play a file that does not look like a module as a 15-sample one
  bool help = false;
  bool version = false;
};

// The longest --seconds: a day (the player's clock counts picoseconds in 64
// bits, up to 106 days).
constexpr double kModplayMaxSeconds = 86400;

// The table of modplay's options, from which its command line is read and
// its --help written.
const host::CommandLine<ModplayOptions>& ModplayCommandLine();
// Parses argv (without the program's name); on a bad command line returns
// nullopt with the message.
std::optional<ModplayOptions> ParseModplayOptions(const std::vector<std::string>& args, std::string* error);
std::string ModplayUsage();

}  // namespace apps
