/*
 * Appends one line per presented picture to a file opened once at the start; a null file_ is the
 * off state, in which Presented and Close do nothing.
 */
#include "apps/orb/present_log.h"

#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/os/standard_streams.h"

namespace apps {

bool PresentLog::OpenFromEnvironment(std::string* error) {
  const char* path = std::getenv("ORB_PRESENT_LOG");
  if (path == nullptr || *path == '\0') return true;
  file_ = std::fopen(path, "w");
  if (file_ == nullptr) {
    *error = "ORB_PRESENT_LOG: " + host::PrintableName(path) + ": " + std::strerror(errno);
    return false;
  }
  std::fputs("# retrace machine_ns monotonic_ns late_ns\n", file_);
  return true;
}

void PresentLog::Presented(int64_t retrace, int64_t machine_ps, int64_t late_ps) {
  // Only a repeat of the last retrace written is dropped, so one reached again after a seek back
  // gets a new line. Starting at -1 lets retrace 0 through.
  if (file_ == nullptr || retrace == last_retrace_) return;
  last_retrace_ = retrace;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long monotonic = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
  std::fprintf(file_, "%lld %lld %lld %lld\n", static_cast<long long>(retrace),
               static_cast<long long>(machine_ps / 1000), monotonic, static_cast<long long>(late_ps / 1000));
}

// Clearing file_ lets the destructor call this again after an explicit Close.
void PresentLog::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace apps
