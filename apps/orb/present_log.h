// With ORB_PRESENT_LOG=FILE in the environment, a window's run writes a line
// to FILE for every frame it presents: the machine's retrace number, the
// machine time at which that retrace began (in nanoseconds since power-on,
// the time line of the show's sound in --wav), the host's CLOCK_MONOTONIC
// when the picture had been handed to the display (nanoseconds), and how
// long after the time it was due at it went (nanoseconds of the machine's
// clock: a few for a picture on time, more for one a busy host made late,
// less than 0 for one shown before its time, as the first after a seek).
// A picture shown again (held over several retraces) is written once, when
// it first went. It is for measuring how far the sound heard is from the
// pictures shown (bench/avsync.cpp, tools/avsync); without the variable
// nothing is done.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace apps {

class PresentLog {
 public:
  PresentLog() = default;
  ~PresentLog() { Close(); }
  PresentLog(const PresentLog&) = delete;
  PresentLog& operator=(const PresentLog&) = delete;

  // Opens the file $ORB_PRESENT_LOG names, if it is set; false, with the
  // reason, when it cannot be written.
  bool OpenFromEnvironment(std::string* error);
  bool IsOpen() const { return file_ != nullptr; }
  // A frame presented just now: retrace `retrace`, which began at machine
  // time `machine_ps`, `late_ps` after it was due (picoseconds).
  void Presented(int64_t retrace, int64_t machine_ps, int64_t late_ps);
  void Close();

 private:
  std::FILE* file_ = nullptr;
  int64_t last_retrace_ = -1;  // written last
};

}  // namespace apps
