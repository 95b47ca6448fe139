// Runs the show on an emulated PC attached to this machine's terminal,
// window, audio device and files.
#pragma once
#include "host/orb_options.h"

namespace host {

// The program's exit code.
int RunOrb(const OrbOptions& options);

}  // namespace host
