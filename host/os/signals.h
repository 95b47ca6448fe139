// The signals that end the program, turned into a flag that its waits
// check: each way out then cleans up (the terminal, temporaries, children).
#pragma once

namespace host {

// Ctrl+C (SIGINT), Ctrl+\\ (SIGQUIT), SIGTERM, SIGHUP, SIGPIPE and the other
// signals that end a program by default (SIGUSR1, SIGUSR2, SIGALRM,
// SIGVTALRM, SIGPROF) arrive as a flag that waits check.
void InstallInterruptFlag();
bool InterruptRequested();
// The signal that set the flag; 0 before one came.
int InterruptSignal();
// What a shell expects of a program ended by that signal: 128 + its number
// (130 for Ctrl+C, 131 for SIGQUIT, 143 for SIGTERM, 141 for a closed
// output pipe).
int InterruptExitCode();
// "interrupted", "terminated", ...
const char* InterruptDescription();

}  // namespace host
