// The command line of `modplay`.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/audio/output_rate.h"
#include "host/os/command_line.h"
#include "modplay/playback.h"

namespace apps {

// The stereo separation without --stereo: the card's panning (channels hard
// left and right) narrowed so that headphones do not hear each channel in
// one ear only.
constexpr int kDefaultStereoPercent = 70;
// The range of --gain, and of the gain keys.
constexpr double kMinGainDb = -60;
constexpr double kMaxGainDb = 20;

struct ModplayOptions {
  std::vector<std::string> files;  // played in turn; "-" is standard input
  std::string wav;                 // render to this file (virtual time); "-": standard output
  bool render = false;             // render each file to FILE.wav beside it
  bool force = false;              // --wav and --render may replace a file that exists
  std::optional<double> seconds;   // stop after this long, the song's end notwithstanding
  uint32_t rate = host::kOutputRate;
  // How many times the song plays again after the first; -1 forever. Unset:
  // once, or on up to --seconds when that is given.
  std::optional<int32_t> repeat;
  std::optional<uint16_t> start;  // the song position to begin at
  double start_time = 0;          // the seconds into the song (from `start`) to begin at
  bool loop_all = false;          // after the last file, the first again
  bool random = false;            // the files in a random order
  double gain_db = 0;
  int stereo = kDefaultStereoPercent;
  uint8_t mute = 0;           // bit c: channel c (0-based) is muted
  uint8_t solo = 0;           // bit c: channel c is heard; 0: every channel not muted
  std::string device;         // the audio device's name; empty: the default one
  bool list_devices = false;  // print the audio devices' names and exit
  bool quiet = false;
  bool info = false;
  bool json = false;      // --info as JSON
  bool force_15 = false;  // play a file that does not look like a module as a 15-sample one
  // Whose rules the player follows: ProTracker's, or the show's own.
  modplay::PlayerMode mode = modplay::PlayerMode::kProTracker;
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
// The player mode a --player-mode value names ("protracker", "show").
std::optional<modplay::PlayerMode> ParsePlayerMode(const std::string& text);
// The channels muted in a module of `channels` channels: --mute's, and
// with --solo every channel but the solo ones.
uint8_t MutedChannels(const ModplayOptions& o, uint16_t channels);
// The channels of a --mute list ("2,4", "1-3", 1-based) as a mask of
// 0-based bits; nullopt when it is not such a list.
std::optional<uint8_t> ParseChannelList(const std::string& text);

}  // namespace apps
