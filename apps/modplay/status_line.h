// The two lines modplay shows while it plays a file: the title, once, and
// the status, redrawn in place, which must fit the terminal's width.
#pragma once
#include <cstddef>
#include <string>

#include "apps/modplay/play_controls.h"

namespace apps {

// "a.mod: circus hiscore (M.K. 31-sample, 4 channels), file 2/3": the file,
// the song's name when it has one, the format and the channels, and where
// the file is in the list when there are several. Not fitted to a width: it
// is printed as a line of its own, whole, into a file or a pipe.
std::string TitleLine(const PlayTitle& title);
// The same in at most width - 1 columns, for a terminal: without the
// format, then without the song's name, then cut at the end.
std::string TitleLine(const PlayTitle& title, size_t width);

// "a.mod  position 12/37  pattern 14  row 32  1:23 / 6:31  paused  mute 2,4
// gain +3 dB", in at most width - 1 columns, so that a terminal of `width`
// columns never wraps it. Where it does not fit, it shortens in a fixed
// order, keeping what matters most: shorter labels and spaces, the file's
// name cut in the middle, then without the row, the pattern, the file, the
// song's length in time, the gain, the muted channels' numbers, the time
// played, the position's label; what still does not fit is cut at the end.
// The file's name is made printable and counted in columns.
std::string StatusLine(const PlayTitle& title, const PlayStatus& status, size_t width);

// m:ss ("0:05", "6:31", "75:00"), the seconds rounded down.
std::string ClockText(double seconds);

}  // namespace apps
