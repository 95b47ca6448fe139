// modplay's listener on the terminal it was started from: keys typed there
// become requests (key_map.h), and the file's title and status are shown on
// standard error (status_line.h).
#pragma once
#include <cstdio>
#include <memory>

#include "apps/modplay/play_controls.h"

namespace apps {

// The terminal's PlayUi.
// - Keys are read only when standard input is a terminal and the program is
//   its foreground job (in the background it plays on, deaf, rather than
//   being stopped by the kernel for reading). The terminal is then put in
//   key mode (no echo, no line editing; Ctrl+C still interrupts) at the
//   first Poll, and put back as it was when the UI is destroyed, with what
//   was typed and not read dropped: the shell gets nothing typed at the
//   player. host::InstallJobControl (which the run installs) puts it back
//   on Ctrl+Z and signals too.
// - The title line is printed on `err` when each file begins, unless
//   `quiet`, whether `err` is a terminal or not (as openmpt123 prints its
//   details into a pipe too).
// - The status line is drawn only when `err` is a terminal and not `quiet`:
//   "\r", the line, and a clear to the line's end, in fewer columns than
//   the terminal has (read again at each draw, so that a resize is
//   followed), at most 10 times a second; the newest state is drawn within
//   0.1 s also when Show is not called again (a pause). End draws the last
//   state and ends the line.
// - What the play loop tells (the keys, the samples' names) is printed on
//   `err` unless `quiet`, over the status line, which is drawn again under
//   it.
std::unique_ptr<PlayUi> MakeTerminalUi(bool quiet, std::FILE* err);

}  // namespace apps
