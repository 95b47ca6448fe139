// Runs the show on an emulated PC attached to this machine's terminal,
// window, audio device and files.
#pragma once
#include "apps/orb/orb_options.h"

namespace apps {

// The program's exit code.
int RunOrb(const OrbOptions& options);

}  // namespace apps
