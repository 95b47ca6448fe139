// `modplay`: plays MOD files on the emulated PC's sound card through the
// audio device, renders them to a WAV file, or tells their layout and
// length.
#pragma once
#include <cstdio>

#include "apps/modplay/modplay_info.h"
#include "apps/modplay/modplay_options.h"
#include "apps/modplay/play_controls.h"

namespace apps {

// The program's exit code; messages go to `err`, --info and `--wav -` to
// `out`. `ui`, when given, is told of each file as it
// plays and polled for the listener's requests: every few milliseconds of
// real time, and of machine time while rendering to a file.
int RunModplay(const ModplayOptions& options, std::FILE* out, std::FILE* err, PlayUi* ui = nullptr);

}  // namespace apps
