// `modplay`: plays a MOD file on the emulated PC's sound card through the
// audio device, renders it to a WAV file, or tells its layout and length.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "apps/modplay/modplay_options.h"

namespace apps {

// What --info prints about a module.
struct ModplayInfo {
  bool thirty_one_samples = false;
  std::string signature;  // the four bytes at 1080 of a 31-sample module
  uint16_t channels = 0;
  uint16_t samples = 0;
  uint16_t song_length = 0;
  uint16_t patterns = 0;
  double duration = 0;  // seconds from the first row to the song's end
};

// Loads `file` and steps the player through it without sound. False with
// the message in *error when the file cannot be played, or does not look
// like a module and `force_15` is not set.
bool ReadModplayInfo(const std::string& file, ModplayInfo* info, std::string* error, bool force_15 = false);
// The `key: value` lines of --info.
std::string FormatModplayInfo(const ModplayInfo& info);

// The program's exit code; messages go to `err`, --info to `out`.
int RunModplay(const ModplayOptions& options, std::FILE* out, std::FILE* err);

}  // namespace apps
