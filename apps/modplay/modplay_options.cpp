/*
 * Reads the command line through one table that ties each option's names, range and help text to
 * the code that stores its value. ParseModplayOptions runs the arguments through the table and
 * then checks what no single option can see: a missing file and options that do not go together.
 * ModplayUsage prints the same table, so the help follows the parser. The Set functions return an
 * empty string on success or else the message, and a refused value leaves the options unchanged.
 * --mute and --solo are stored apart and joined by MutedChannels once a module's channel count is
 * known.
 */
#include "apps/modplay/modplay_options.h"

#include "apps/modplay/key_map.h"
#include "modplay/module.h"
#include "modplay/playback.h"

namespace apps {

namespace {

using Line = host::CommandLine<ModplayOptions>;

// The output rates the resampler and the audio device take.
constexpr host::WholeRange kRates = {8000, 192000};
// -1 is inside the range because it stands for playing forever; --loop stores the same value.
constexpr host::WholeRange kRepeats = {-1, 1000000};
constexpr host::WholeRange kPositions = {0, modplay::kOrderTableSize - 1};
constexpr host::WholeRange kPercent = {0, 100};
// Channels are typed from 1, though the masks made from them count bits from 0.
constexpr host::WholeRange kChannels = {1, modplay::kMaxChannels};

// The range given to ParseDecimal begins 1 dB too low on purpose, and the second test sets the
// real limit: -60 passes and -60.5 is refused, however ParseDecimal treats its own lower end. The
// message spells the limits out, so it has to change along with the constants.
std::string SetGain(ModplayOptions& o, const std::string& v) {
  std::optional<double> db = host::ParseDecimal(v, {kMinGainDb - 1, kMaxGainDb});
  if (!db || *db < kMinGainDb) return host::NotA(v, "a number from -60 to 20");
  o.gain_db = *db;
  return "";
}

std::string SetMode(ModplayOptions& o, const std::string& v) {
  std::optional<modplay::PlayerMode> mode = ParsePlayerMode(v);
  if (!mode) return host::NotA(v, "a player mode (protracker or show)");
  o.mode = *mode;
  return "";
}

std::string SetMute(ModplayOptions& o, const std::string& v) {
  std::optional<uint8_t> mask = ParseChannelList(v);
  if (!mask) return host::NotA(v, "a list of channels from 1 to 8 (2,4 or 1-3)");
  o.mute = *mask;
  return "";
}

// As in SetGain, the parsed range begins below the limit, so that 0 itself is accepted, and the
// second test refuses anything negative. The 86400 in the message is kModplayMaxSeconds.
std::string SetStartTime(ModplayOptions& o, const std::string& v) {
  std::optional<double> s = host::ParseDecimal(v, {-1, kModplayMaxSeconds});
  if (!s || *s < 0) return host::NotA(v, "a number from 0 to 86400");
  o.start_time = *s;
  return "";
}

// A solo mask of 0 means that --solo was not given. No accepted list can produce it, since each
// item sets at least one bit.
std::string SetSolo(ModplayOptions& o, const std::string& v) {
  std::optional<uint8_t> mask = ParseChannelList(v);
  if (!mask) return host::NotA(v, "a list of channels from 1 to 8 (2,4 or 1-3)");
  o.solo = *mask;
  return "";
}

// A MOD has one song: its order table, played from position 0.
std::string SetSubsong(ModplayOptions& /*o*/, const std::string& v) {
  // The text itself is compared, so another spelling such as 00 is refused. Nothing is stored,
  // because 0 is what plays anyway.
  if (v == "0") return "";
  return "'" + v + "': a MOD module has one song only, subsong 0 (--start POS begins elsewhere in it)";
}

}  // namespace

// The match is exact, capitals included; a new mode also needs its name in SetMode's message and
// in the help text.
std::optional<modplay::PlayerMode> ParsePlayerMode(const std::string& text) {
  if (text == "protracker") return modplay::PlayerMode::kProTracker;
  if (text == "show") return modplay::PlayerMode::kShow;
  return std::nullopt;
}

// Takes the items between commas one at a time, each a channel or a range, and gathers their bits:
// "2,4-6" sets bit 1 and then bits 3 to 5, giving 0x3A. A channel named twice does no harm, as the
// bits are or'ed. One bad item refuses the whole list.
std::optional<uint8_t> ParseChannelList(const std::string& text) {
  uint8_t mask = 0;
  size_t at = 0;
  // The comparison is <= so that an empty item at the end is still looked at: after "2," `at`
  // equals the size, and the empty text goes to ParseWhole instead of being passed over. An empty
  // list takes the same path.
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    size_t dash = item.find('-');
    std::optional<int64_t> first = host::ParseWhole(item.substr(0, dash), kChannels);
    // A lone channel is a range of one. Everything after the first dash must be a single number,
    // and a backward range such as 3-1 is refused below.
    std::optional<int64_t> last =
        dash == std::string::npos ? first : host::ParseWhole(item.substr(dash + 1), kChannels);
    if (!first || !last || *last < *first) return std::nullopt;
    for (int64_t c = *first; c <= *last; ++c) mask = static_cast<uint8_t>(mask | 1u << (c - 1));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return mask;
}

uint8_t MutedChannels(const ModplayOptions& o, uint16_t channels) {
  // One bit for each channel the module has: 4 channels give 0x0F. From 8 up the mask stays at
  // 0xFF, as the result holds eight bits.
  const unsigned all = channels >= 8 ? 0xFFu : (1u << channels) - 1;
  // Muting wins over solo: a channel in both lists stays silent. With 4 channels, --solo 2 (mask
  // 0x02) and no --mute, the result is 0x0D, channels 1, 3 and 4. The complement also sets bits of
  // channels that do not exist, which the mask with `all` clears.
  const unsigned muted = o.solo ? (o.mute | ~o.solo) : o.mute;
  return static_cast<uint8_t>(muted & all);
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays good. Options whose values need no more than a range store them in a lambda; those with a
// syntax or message of their own go through Checked. --loop and --repeat write the same field, as
// do --mono and --stereo.
const host::CommandLine<ModplayOptions>& ModplayCommandLine() {
  static const Line line(
      "modplay",
      {
          Line::Text({"wav", 'o'}, "OUT",
                     "render to a WAV file as fast as possible (-: to standard\n"
                     "output); several files go into it one after the other",
                     [](ModplayOptions& o, const std::string& v) { o.wav = v; }),
          Line::Flag("render", "render each FILE to FILE.wav beside it, as fast as possible",
                     [](ModplayOptions& o) { o.render = true; }),
          Line::Flag("force", "--wav and --render may replace a file that exists",
                     [](ModplayOptions& o) { o.force = true; }),
          Line::Decimal({"seconds", 't'}, "S", {0, kModplayMaxSeconds},
                        "stop after S seconds played (default: at the song's end,\n"
                        "the first time a row would be played again; with\n"
                        "--seconds and no --repeat the song plays on)",
                        [](ModplayOptions& o, double s) { o.seconds = s; }),
          Line::Whole({"rate", 'f'}, "HZ", kRates, "output rate (default " + std::to_string(host::kOutputRate) + ")",
                      [](ModplayOptions& o, int64_t hz) { o.rate = static_cast<uint32_t>(hz); }),
          Line::Whole("repeat", "N", kRepeats, "play the song N more times after the first (default 0;\n-1: forever)",
                      [](ModplayOptions& o, int64_t n) { o.repeat = static_cast<int32_t>(n); }),
          Line::Flag({"loop", 'l'}, "play the song over and over (--repeat -1)",
                     [](ModplayOptions& o) { o.repeat = -1; }),
          Line::Flag("loop-all", "after the last file, play the first again, and so on",
                     [](ModplayOptions& o) { o.loop_all = true; }),
          Line::Flag({"random", 'R'}, "play the files in a random order", [](ModplayOptions& o) { o.random = true; }),
          Line::Whole({"start", 's'}, "POS", kPositions, "begin at song position POS (0 is the first)",
                      [](ModplayOptions& o, int64_t pos) { o.start = static_cast<uint16_t>(pos); }),
          Line::Checked("start-time", "S",
                        "begin S seconds into the song (after --start's position),\n"
                        "at the row playing then",
                        SetStartTime),
          Line::Checked({"subsong", 'z'}, "N", "the song of the module: 0 only (a MOD has one)", SetSubsong),
          Line::Flag({"all-subsongs", 'Z'}, "every song of the module: its one song", [](ModplayOptions& /*o*/) {}),
          Line::Checked({"player-mode", 'e'}, "MODE",
                        "whose rules the player follows: protracker (every\n"
                        "ProTracker command, its exact tempo; the default) or\n"
                        "show (the show's own player, as the show plays)",
                        SetMode),
          Line::Checked("gain", "DB", "output gain in dB, -60 to 20 (default 0; full scale clips)", SetGain),
          Line::Whole({"stereo", 'P'}, "PERCENT", kPercent,
                      "stereo separation: 0 mono, 100 the card's full panning\n"
                      "(default 70)",
                      [](ModplayOptions& o, int64_t pc) { o.stereo = static_cast<int>(pc); }),
          Line::Flag({"mono", 'm'}, "mono output (--stereo 0)", [](ModplayOptions& o) { o.stereo = 0; }),
          Line::Checked({"mute", 'M'}, "LIST",
                        "mute these channels (counted from 1 as the keys count,\n"
                        "where xmp counts from 0: 2,4 or 1-3)",
                        SetMute),
          Line::Checked({"solo", 'S'}, "LIST", "hear only these channels (as --mute counts them)", SetSolo),
          Line::Text("device", "NAME", "play to the audio device NAME (default: the system's)",
                     [](ModplayOptions& o, const std::string& v) { o.device = v; }),
          Line::Flag("list-devices", "print the names of the audio devices, and exit",
                     [](ModplayOptions& o) { o.list_devices = true; }),
          Line::Flag({"quiet", 'q'}, "no title or status, only errors", [](ModplayOptions& o) { o.quiet = true; }),
          Line::Flag("info",
                     "print each module's layout, samples and duration, and\n"
                     "exit",
                     [](ModplayOptions& o) { o.info = true; }),
          Line::Flag("json", "--info as one JSON object a line, one line a file",
                     [](ModplayOptions& o) { o.json = true; }),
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

// Only the opening lines are written here; the options come from the table and the keys from
// KeysHelp.
std::string ModplayUsage() {
  return "usage: modplay [options] FILE...\n"
         "Plays MOD modules on the emulated sound card, one after the other.\n"
         "A FILE of - is standard input; after -- every argument is a file.\n"
         "\n" +
         ModplayCommandLine().Help() + "\n" + KeysHelp();
}

// On failure *error holds either the table's message or one of those below, and no half-filled
// options are returned.
std::optional<ModplayOptions> ParseModplayOptions(const std::vector<std::string>& args, std::string* error) {
  ModplayOptions o;
  std::optional<std::vector<std::string>> files = ModplayCommandLine().Parse(args, &o, error);
  if (!files) return std::nullopt;
  // Help, the version and the device list need no file, so they are let through without one.
  if (files->empty() && !o.help && !o.version && !o.list_devices) {
    *error = "no module file given (see modplay --help)";
    return std::nullopt;
  }
  // This check and the next hold even beside --help: --help --json without --info is an error.
  if (o.json && !o.info) {
    *error = "--json goes with --info";
    return std::nullopt;
  }
  // An empty name counts as no --wav at all, since the string has no separate unset state.
  if (o.render && !o.wav.empty()) {
    *error = "--render and --wav: one or the other (--render writes a WAV file beside each FILE)";
    return std::nullopt;
  }
  o.files = std::move(*files);
  return o;
}

}  // namespace apps
