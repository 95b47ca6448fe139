// What `modplay --info` tells of a module: its layout, its samples, the
// song positions it plays and how long it lasts, as lines or as JSON.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "apps/modplay/song_seek.h"
#include "modplay/playback.h"

namespace apps {

struct ModplaySample {
  uint16_t number = 0;  // 1-based
  std::string name;     // the file's bytes, up to the first NUL, trailing spaces cut
  uint32_t length = 0;  // bytes, as the header tells it
};

struct ModplayInfo {
  std::string file;   // as given
  std::string title;  // the song's name, as the sample names are kept
  bool thirty_one_samples = false;
  std::string signature;  // the four bytes at 1080 of a 31-sample module
  uint16_t channels = 0;
  uint16_t samples = 0;  // samples with data
  uint16_t song_length = 0;
  uint16_t positions_played = 0;  // distinct song positions reached up to the song's end
  uint16_t patterns = 0;
  double duration = 0;                     // seconds from the first row to the song's end
  std::vector<ModplaySample> sample_list;  // every sample record of the layout (15 or 31)
};

// Loads `file` and steps the player through it without sound, in `mode`.
// False with the message in *error when the file cannot be played, or does
// not look like a module and `force_15` is not set.
bool ReadModplayInfo(const std::string& file, ModplayInfo* info, std::string* error, bool force_15 = false,
                     modplay::PlayerMode mode = modplay::PlayerMode::kProTracker);
// The song's name in a module's first bytes, as ModplayInfo keeps it.
std::string ModuleTitle(const std::string& head);
// The seconds from song position `start`'s first row to the song's end, as
// --info steps it; 0 when the file cannot be read again (standard input).
double ReadSongSeconds(const std::string& file, bool force_15, uint16_t start,
                       modplay::PlayerMode mode = modplay::PlayerMode::kProTracker);
// The rows of the song from song position `start` to its end, as a silent
// pass plays them; empty when the file cannot be read again (standard
// input).
SongMap ReadSongMap(const std::string& file, bool force_15, uint16_t start,
                    modplay::PlayerMode mode = modplay::PlayerMode::kProTracker);
// The names of a module's sample records (15 or 31), from its first bytes.
std::vector<ModplaySample> ModuleSamples(const std::string& head, uint16_t count);
// The `key: value` lines of --info, names shown printable.
std::string FormatModplayInfo(const ModplayInfo& info);
// The same as one line of JSON (an object, then '\n').
std::string FormatModplayInfoJson(const ModplayInfo& info);

}  // namespace apps
