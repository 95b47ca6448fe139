// The window's pictures held back a few retraces, so that they are shown
// when the sound made with them is heard: the audio device plays its sound
// some tens of milliseconds after the card made it (the ring's margin, the
// device's and the sound server's buffers), and a picture shown as soon as
// its retrace begins would come that much before its sound. The delay is a
// whole number of retraces, so a delayed picture is shown at a retrace's
// wake-up like any other, with no wake-up of its own.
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
  };
  // Pictures are given back `retraces` retraces after they were taken (0:
  // at once).
  explicit FrameDelay(int retraces = 0) { SetDelay(retraces); }
  void SetDelay(int retraces);
  int Delay() const { return static_cast<int>(slots_.size()) - 1; }
  // The picture of this retrace taken in; the one taken `Delay()` retraces
  // before it given back, if there is one (none at first, or after Clear).
  bool Take(const viewer::Picture& picture, int64_t frame, int64_t retrace, Held* out);
  // Forgets the pictures held (the show went elsewhere).
  void Clear() { held_ = 0; }

 private:
  struct Slot {
    viewer::Picture picture;
    int64_t frame = 0, retrace = 0;
  };
  std::vector<Slot> slots_;  // Delay() + 1, used in turn
  size_t next_ = 0;          // the slot the next picture goes into
  size_t held_ = 0;          // pictures held, at most Delay() + 1
};

}  // namespace apps
