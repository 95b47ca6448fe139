// What both programs do around their run: standard streams made safe before
// anything is opened, out of memory told in one line, and standard output
// checked at the end.
#pragma once
#include <functional>

namespace host {

// The exit code of `run`, or 1 when it ran out of memory or standard output
// could not be written; `program` names the program in the messages.
int ProgramMain(const char* program, const std::function<int()>& run);

}  // namespace host
