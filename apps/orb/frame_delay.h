// The window's pictures held back a few retraces, so that they are shown
// when the sound made with them is heard: the audio device plays its sound
// some tens of milliseconds after the card made it (the ring's margin, the
// device's and the sound server's buffers), and a picture shown as soon as
// its retrace begins would come that much before its sound. The delay is a
// whole number of retraces, so a delayed picture is shown at a retrace's
// wake-up like any other, with no wake-up of its own.
//
// After a Clear (a seek, the text between the graphics) the first picture
// taken is given back at once and stays until the delay has passed after it:
// the window shows where the show went without waiting, rather than what it
// showed before, and without skipping a picture.
#pragma once
#include <cstdint>
#include <vector>

#include "viewer/picture.h"

namespace apps {

class FrameDelay {
 public:
  struct Held {
    const viewer::Picture* picture;
    int64_t frame;    // the run's frame number
    int64_t retrace;  // the machine's retrace number
    // Retraces it is given back before its time: from Delay() at the first
    // picture after a Clear down to 0 once the delay has passed.
    int early;
  };
  // Pictures are given back `retraces` retraces after they were taken (0:
  // at once).
  explicit FrameDelay(int retraces = 0) { SetDelay(retraces); }
  void SetDelay(int retraces);
  int Delay() const { return delay_; }
  // The picture of this retrace taken in; the one taken `Delay()` retraces
  // before it given back, or while fewer have been taken since the last
  // Clear, the first of them.
  Held Take(const viewer::Picture& picture, int64_t frame, int64_t retrace);
  // Forgets the pictures held (the show went elsewhere).
  void Clear() { held_ = 0; }

 private:
  struct Slot {
    viewer::Picture picture;
    int64_t frame = 0, retrace = 0;
  };
  int delay_ = 0;
  std::vector<Slot> slots_;  // Delay() + 1 (none without a delay), used in turn
  size_t next_ = 0;          // the slot the next picture goes into
  size_t held_ = 0;          // pictures held, at most Delay() + 1
};

}  // namespace apps
