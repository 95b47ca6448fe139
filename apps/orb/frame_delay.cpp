#include "apps/orb/frame_delay.h"

#include <algorithm>

namespace apps {

void FrameDelay::SetDelay(int retraces) {
  delay_ = std::max(retraces, 0);
  // Made in place (a slot holds whole pictures: no copy of one on the
  // stack), and none without a delay.
  slots_.clear();
  slots_.resize(delay_ > 0 ? static_cast<size_t>(delay_) + 1 : 0);
  next_ = 0;
  held_ = 0;
}

FrameDelay::Held FrameDelay::Take(const viewer::Picture& picture, int64_t frame, int64_t retrace) {
  if (delay_ == 0) return {&picture, frame, retrace, 0};  // no delay: no copy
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
