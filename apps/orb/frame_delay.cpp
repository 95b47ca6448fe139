#include "apps/orb/frame_delay.h"

#include <algorithm>

namespace apps {

void FrameDelay::SetDelay(int retraces) {
  slots_.assign(static_cast<size_t>(std::max(retraces, 0)) + 1, Slot{});
  next_ = 0;
  held_ = 0;
}

bool FrameDelay::Take(const viewer::Picture& picture, int64_t frame, int64_t retrace, Held* out) {
  if (slots_.size() == 1) {  // no delay: no copy
    *out = {&picture, frame, retrace};
    return true;
  }
  Slot& slot = slots_[next_];
  slot.picture.Take(picture.Pixels(), picture.Dac());
  slot.frame = frame;
  slot.retrace = retrace;
  next_ = (next_ + 1) % slots_.size();
  held_ = std::min(held_ + 1, slots_.size());
  if (held_ < slots_.size()) return false;
  // The oldest, taken Delay() retraces ago, is in the slot to be used next.
  const Slot& oldest = slots_[next_];
  *out = {&oldest.picture, oldest.frame, oldest.retrace};
  return true;
}

}  // namespace apps
