#include "apps/modplay/modplay_options.h"

namespace apps {

namespace {

using Line = host::CommandLine<ModplayOptions>;

// The output rates the resampler and the audio device take.
constexpr host::WholeRange kRates = {8000, 192000};

}  // namespace

const host::CommandLine<ModplayOptions>& ModplayCommandLine() {
  static const Line line(
      "modplay",
      {
          Line::Text("wav", "OUT", "render to a WAV file as fast as possible",
                     [](ModplayOptions& o, const std::string& v) { o.wav = v; }),
          Line::Decimal("seconds", "S", {0, kModplayMaxSeconds},
                        "stop after S seconds (default: at the song's end,\n"
                        "the first time a row would be played again)",
                        [](ModplayOptions& o, double s) { o.seconds = s; }),
          Line::Whole("rate", "HZ", kRates, "output rate (default 48000)",
                      [](ModplayOptions& o, int64_t hz) { o.rate = static_cast<uint32_t>(hz); }),
          Line::Flag("info", "print the module's layout and its duration, and exit",
                     [](ModplayOptions& o) { o.info = true; }),
          Line::Flag("force-15",
                     "play (or --info) a file that does not look like a module,\n"
                     "as a 15-sample one",
                     [](ModplayOptions& o) { o.force_15 = true; }),
          Line::Flag({"help", 'h'}, "this text", [](ModplayOptions& o) { o.help = true; }),
          Line::Flag("version", "the program's version", [](ModplayOptions& o) { o.version = true; }),
      },
      /*help_gap=*/4);
  return line;
}

std::string ModplayUsage() {
  return "usage: modplay FILE [options]\n"
         "Plays a MOD module on the emulated sound card.\n"
         "\n" +
         ModplayCommandLine().Help();
}

std::optional<ModplayOptions> ParseModplayOptions(const std::vector<std::string>& args, std::string* error) {
  ModplayOptions o;
  std::optional<std::vector<std::string>> files = ModplayCommandLine().Parse(args, &o, error);
  if (!files) return std::nullopt;
  if (files->size() > 1) {
    *error = "one module at a time: '" + (*files)[0] + "' and '" + (*files)[1] + "'";
    return std::nullopt;
  }
  if (files->empty() && !o.help && !o.version) {
    *error = "no module file given (see modplay --help)";
    return std::nullopt;
  }
  if (!files->empty()) o.file = files->front();
  return o;
}

}  // namespace apps
