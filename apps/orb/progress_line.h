// A long render's progress on standard error, one line written over: the
// frame, the share of the show and the time left at the pace so far.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace apps {

class ProgressLine {
 public:
  // Off, nothing is written.
  void Enable(bool on) { on_ = on; }
  bool Enabled() const { return on_; }
  // `frames` rendered so far of the `total` of a whole run (a key ends it
  // sooner, short of 100 %); at most four times a second. The first line
  // begins a line of its own unless `at_line_start`.
  void Show(int64_t frames, int64_t total, bool at_line_start);
  // The line ends, with what was rendered in all (`frames`): when the
  // graphics mode ends, before the show's end text, or when the run stops.
  void End(int64_t frames);

 private:
  void Write(std::string text);
  bool on_ = false;
  bool shown_ = false;
  bool ended_ = false;
  std::chrono::steady_clock::time_point began_{}, last_{};
  int64_t first_ = 0;  // the frames before the line began
  size_t width_ = 0;
};

}  // namespace apps
