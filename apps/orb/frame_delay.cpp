#include "apps/orb/frame_delay.h"

#include <algorithm>

namespace apps {

void FrameDelay::SetDelay(int retraces) {
  slots_.assign(static_cast<size_t>(std::max(retraces, 0)) + 1, Slot{});
  next_ = 0;
  held_ = 0;
}

FrameDelay::Held FrameDelay::Take(const viewer::Picture& picture, int64_t frame, int64_t retrace) {
  if (slots_.size() == 1) return {&picture, frame, retrace, 0};  // no delay: no copy
  Slot& slot = slots_[next_];
  slot.picture.Take(picture.Pixels(), picture.Dac());
  slot.frame = frame;
  slot.retrace = retrace;
  next_ = (next_ + 1) % slots_.size();
  held_ = std::min(held_ + 1, slots_.size());
  // The oldest held: taken Delay() retraces ago once the slots are full,
  // else the first since the Clear.
  const Slot& oldest = slots_[(next_ + slots_.size() - held_) % slots_.size()];
  return {&oldest.picture, oldest.frame, oldest.retrace, static_cast<int>(slots_.size() - held_)};
}

}  // namespace apps
