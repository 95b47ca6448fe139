// What a run of orb is to write, checked before any of the show runs: a
// show that cannot keep its result fails at once, not at its end.
#pragma once
#include <string>
#include <vector>

#include "apps/orb/orb_options.h"
#include "host/os/output_checks.h"

namespace apps {

// Exit code 2: outputs that would overwrite each other or the module.
constexpr int kRefused = host::CheckResult::kRefusedExitCode;

// Every file the run is to write: one whose outputs meet each other or the
// module (at `module`, empty: none) is refused, one that cannot be written
// fails. The frames of an earlier run in --frames are put in
// *earlier_frames, to be replaced once the run has succeeded. 0, or the
// exit code with the reason in *error.
int CheckOutputs(const OrbOptions& o, const std::string& module, std::string* error,
                 std::vector<std::string>* earlier_frames);

}  // namespace apps
