// The program's standard streams: present from the start, names shown in
// messages as plain text, and the output checked at the end.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace host {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so
// that no file the program opens later takes one of their numbers (and
// receives the text meant for the terminal). Called first in main.
void EnsureStandardStreams();
// Whether descriptor `fd` (0, 1 or 2) was closed when the program started
// (EnsureStandardStreams put /dev/null there): an output or an input named
// as that stream is then refused, not read or written as /dev/null.
bool StandardStreamWasClosed(int fd);

// A name or a value as it can be put into a message: control characters
// and bytes that are not valid UTF-8 become \xNN, so that a name can
// neither start a new line of its own nor send sequences to the terminal.
// Valid UTF-8 text stays as it is.
std::string PrintableName(std::string_view text);

// Flushes `out` and tells whether all that was written to it arrived; on
// failure "standard output: REASON" is put in `error`.
bool FinishOutput(std::FILE* out, std::string* error);

}  // namespace host
