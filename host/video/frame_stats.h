// How well a run of the show kept time, and what each displayed frame cost.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace host {

// What a window did with the frames it was given.
struct PresentCounts {
  int64_t frames = 0;         // given to it
  int64_t uploads = 0;        // converted, scaled and sent to the display (the others equal the frame before)
  int64_t pixels = 0;         // the picture's pixels made for those uploads
  int64_t window_pixels = 0;  // the whole picture's, summed over the same uploads
  int64_t redraws = 0;        // shown again for the display: exposed, resized, a lost render target
};

// How often the threads of the process had been woken by a frame.
struct WakeCounts {
  int64_t machine_sleeps = 0;    // the machine's thread (which also draws) slept in its real-time waits
  int64_t audio_callbacks = 0;   // the audio device's thread asked for sound
  int64_t context_switches = 0;  // any thread of the process left the processor, voluntarily or not
};

// The figures of a run.
struct FrameSummary {
  platform::Time period = 0;       // one retrace period
  int64_t frames = 0;              // frames whose retrace came
  int64_t missed = 0;              // frames not on screen within their own period
  platform::Time worst_late = 0;   // the latest a judged frame reached the screen after its due time
  platform::Time appear_late = 0;  // the longest the window took to show its first frame
  size_t cpu_samples = 0;          // intervals between consecutive frames
  int64_t cpu_median_ns = 0;
  int64_t cpu_p99_ns = 0;
  int64_t cpu_max_ns = 0;
  int64_t pauses = 0;         // times real time stood still: the process was stopped or starved
  platform::Time paused = 0;  // the host time those pauses took in all
  PresentCounts presented;    // by the window, if any
  size_t wake_samples = 0;    // intervals between consecutive frames with wake counts
  WakeCounts wakes;           // summed over those intervals
};

// Collects one sample per frame: when its retrace was due, when the frame
// reached the screen (or that it never did), both on the machine clock's
// time line, where real time follows the host's steady clock; and the CPU
// time the process had used by then.
//
// A frame is missed when the viewer did not see it within its own retrace
// period: it reached the screen more than one period after its retrace
// began, or not at all, so the frame before it stayed up for two periods or
// more, a hitch. A frame shown late but within its period is no miss. The
// first frame of a run brings the window up and has no frame before it to
// hold; it, and every frame due before it reached the screen, is not
// judged: the time the window took to appear is reported on its own.
//
// The CPU time per frame is the CPU time the process used between two
// consecutive frames, in all its threads (the emulated PC, the drawing, the
// sound): the work of a frame, not the sleeping.
class FrameStats {
 public:
  explicit FrameStats(platform::Time period) : period_(period) {}

  // The frame due at `due` reached the screen at `shown`.
  void Shown(platform::Time due, platform::Time shown, int64_t cpu_ns);
  // The frame due at `due` was never shown: the next one was due already.
  void Dropped(platform::Time due, int64_t cpu_ns);
  // The frames stop for a while (the graphics mode was left): the next frame
  // starts a new run and a new CPU interval.
  void Pause() {
    have_last_cpu_ = false;
    have_last_wakes_ = false;
    running_ = false;
  }

  // The pauses of the machine's real time (see platform::kPauseThreshold):
  // its clock stood still meanwhile, so no frame fell due in them.
  struct Pauses {
    int64_t count = 0;
    platform::Time total = 0;  // the host time they took in all
  };
  void SetPauses(Pauses pauses) { pauses_ = pauses; }

  // What the window did with the frames, at the end of the run.
  void SetPresented(const PresentCounts& presented) { presented_ = presented; }
  // The wake counts as they are when a frame is counted (after Shown or
  // Dropped): what changed since the frame before is that frame's share.
  void Wakes(const WakeCounts& now);

  // Real time resumes after a pause: the frame on the way then is not
  // judged (the host was catching up with its window and sound).
  void Resumed() { resumed_ = true; }

  // Median and 99th percentile by nearest rank over the CPU samples.
  FrameSummary Summarize() const;

 private:
  void Count(int64_t cpu_ns);

  platform::Time period_;
  int64_t frames_ = 0;
  int64_t missed_ = 0;
  platform::Time worst_late_ = 0;
  platform::Time appear_late_ = 0;
  Pauses pauses_;
  bool resumed_ = false;
  bool running_ = false;          // a frame of this run has reached the screen
  platform::Time window_up_ = 0;  // when it did
  bool have_last_cpu_ = false;
  int64_t last_cpu_ns_ = 0;
  std::vector<int64_t> cpu_ns_;
  PresentCounts presented_;
  bool have_last_wakes_ = false;
  WakeCounts last_wakes_;
  size_t wake_samples_ = 0;
  WakeCounts wakes_;
};

// The CPU time the process has used, in nanoseconds.
int64_t ProcessCpuNanos();
// The times the process's threads have left the processor, voluntarily
// (to sleep or wait) or not.
int64_t ProcessContextSwitches();

// The lines `orb --stats` prints; `drawing` tells what drew the window
// (empty: no window). In virtual time nothing waits for the host's clock, so
// no frame can be late and none is counted as missed.
std::string FormatFrameStats(const FrameSummary& s, bool real_time, const std::string& drawing = "");

}  // namespace host
