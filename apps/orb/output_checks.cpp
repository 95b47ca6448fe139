/*
 * Gathers what the options name into one host::RunFiles and has the host's check judge them
 * together, so that clashes between two outputs, or an output and the module, are found in a
 * single call.
 */
#include "apps/orb/output_checks.h"

#include <cstdio>
#include <vector>

#include "host/os/output_checks.h"
#include "host/os/standard_streams.h"

namespace apps {

int CheckOutputs(const OrbOptions& o, const std::string& module, std::string* error,
                 std::vector<std::string>* earlier_frames) {
  host::RunFiles files;
  // A file already there is replaced only when asked, as modplay does.
  files.AddOutput({.role = "--record", .path = o.record, .needs_force = true});
  files.AddOutput({.role = "--wav", .path = o.wav, .needs_force = true});
  files.AddOutput({.role = "--timeline", .path = o.timeline, .needs_force = true});
  files.AddOutput({.role = "--digest", .path = o.digest, .needs_force = true});
  // The folder takes no needs_force: frames already in it are handed back through earlier_frames.
  files.AddOutput({.role = "--frames", .path = o.frames_dir, .frames_folder = true});
  // Listed as an input, the module is protected from an output with the same path.
  if (o.music != false) files.AddInput(o.module.empty() ? "the show's module" : "--module", module);
  host::CheckResult r = host::CheckOutputs(files, o.force, /*probe=*/true, earlier_frames);
  if (!r.Passed()) {
    *error = r.message;
    return r.ExitCode();
  }
  return 0;
}

}  // namespace apps
