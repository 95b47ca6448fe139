#include "host/os/signals.h"

#include <atomic>
#include <csignal>

namespace host {

namespace {

// The signal that asked the program to end; 0 while none has.
std::atomic<int> g_signal{0};

void OnSignal(int sig) { g_signal = sig; }

}  // namespace

void InstallInterruptFlag() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  // Ends the program with the terminal restored, not with a core dump
  // that leaves it without echo.
  sigaction(SIGQUIT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // Output to a pipe whose reader has gone ends the program the same way,
  // rather than killing it with the terminal still in key mode.
  sigaction(SIGPIPE, &sa, nullptr);
  // The other signals whose default is to end the program end it the same
  // way: its temporaries removed, its encoder stopped, the terminal put back.
  for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF}) sigaction(sig, &sa, nullptr);
}

bool InterruptRequested() { return g_signal != 0; }

int InterruptSignal() { return g_signal; }

int InterruptExitCode() { return 128 + g_signal; }

const char* InterruptDescription() {
  switch (g_signal) {
    case SIGTERM:
      return "terminated";
    case SIGHUP:
      return "the terminal hung up";
    case SIGPIPE:
      return "the output was closed";
    case SIGQUIT:
      return "quit";
    case SIGUSR1:
      return "ended by SIGUSR1";
    case SIGUSR2:
      return "ended by SIGUSR2";
    case SIGALRM:
      return "ended by SIGALRM";
    case SIGVTALRM:
      return "ended by SIGVTALRM";
    case SIGPROF:
      return "ended by SIGPROF";
    default:
      return "interrupted";
  }
}

}  // namespace host
