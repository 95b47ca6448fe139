/*
 * Keeps one line on standard error current by returning to its start and writing over it. The
 * first Show fixes the start time and the frame base, from which later calls work out the pace and
 * End the totals; after End both stay silent.
 */
#include "apps/orb/progress_line.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/vga.h"

namespace apps {

namespace {

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ShowSeconds(int64_t frames) { return static_cast<double>(frames) * platform::kDotsPerFrame / platform::kDotHz; }

}  // namespace

// The text, padded to cover the longer one before it.
void ProgressLine::Write(std::string text) {
  // The width kept is that before padding: 60 characters after 70 get 10 spaces, and the next line
  // is measured against 60.
  size_t width = text.size();
  if (width < width_) text.append(width_ - width, ' ');
  width_ = width;
  std::fprintf(stderr, "\r%s", text.c_str());
}

void ProgressLine::Show(int64_t frames, int64_t total, bool at_line_start) {
  if (!on_ || ended_) return;
  auto now = std::chrono::steady_clock::now();
  if (shown_ && now - last_ < std::chrono::milliseconds(250)) return;
  if (!shown_) {
    if (!at_line_start) std::fputs("\n", stderr);
    shown_ = true;
    began_ = now;
    // One less, so that this frame counts too: begun at frame 101, first_ is 100 and End(300)
    // reports 200 frames.
    first_ = frames - 1;  // the frames before this one
  }
  last_ = now;
  // Rounds down, so 999 of 1000 shows 99 %; total must not be 0.
  int percent = static_cast<int>(std::min<int64_t>(100, frames * 100 / total));
  char text[160];
  int n = std::snprintf(text, sizeof text, "orb: rendering frame %lld of %lld (%d%%, %.1f s of the show)",
                        static_cast<long long>(frames), static_cast<long long>(total), percent, ShowSeconds(frames));
  // The first frame has no elapsed time to judge by. Later, 50 frames in 10 s with 100 to go give
  // 20 s left.
  if (int64_t done = frames - first_; done > 1 && n > 0) {
    double left =
        Seconds(now - began_) / static_cast<double>(done) * static_cast<double>(std::max<int64_t>(0, total - frames));
    std::snprintf(text + n, sizeof text - n, ", %.0f s left", left);
  }
  Write(text);
}

void ProgressLine::End(int64_t frames) {
  if (!shown_ || ended_) return;
  ended_ = true;
  char text[160];
  std::snprintf(text, sizeof text, "orb: rendered %lld frames (%.1f s of the show) in %.1f s",
                static_cast<long long>(frames - first_), ShowSeconds(frames - first_),
                Seconds(std::chrono::steady_clock::now() - began_));
  Write(text);
  std::fputs("\n", stderr);
}

}  // namespace apps
