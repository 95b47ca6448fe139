/*
 * Steps and mute only change state; Apply works out the gain from it afresh for each block.
 */
#include "host/audio/device_volume.h"

#include <algorithm>
#include <cstring>

namespace host {

void DeviceVolume::Up() {
  percent_ = std::min(kMax, percent_ + kStep);
  muted_ = false;
}

void DeviceVolume::Down() {
  percent_ = std::max(0, percent_ - kStep);
  muted_ = false;
}

int32_t DeviceVolume::Gain() const {
  if (muted_) return 0;
  // Half the divisor is added to round: 50 % gives 81925000 / 10000 = 8192, a quarter of full
  // amplitude.
  return (percent_ * percent_ * 32768 + kMax * kMax / 2) / (kMax * kMax);
}

void DeviceVolume::Apply(int16_t* stereo, size_t frames) const {
  if (Untouched()) return;
  const int32_t gain = Gain();
  if (gain == 0) {
    std::memset(stereo, 0, frames * 2 * sizeof(int16_t));
    return;
  }
  // |sample * gain| < 2^15 * 2^15: no overflow, and never past full scale.
  for (size_t i = 0; i < 2 * frames; ++i) {
    const int32_t scaled = stereo[i] * gain;
    // Division truncates toward zero, so the half takes the sample's sign: -1.5 becomes -2.
    stereo[i] = static_cast<int16_t>((scaled + (scaled >= 0 ? 16384 : -16384)) / 32768);
  }
}

}  // namespace host
