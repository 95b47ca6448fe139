/*
 * Scales interleaved stereo frames by a gain and a mid/side width, either here or by handing both
 * factors to a converter. The setters recompute a factor and call Update, so a converter hears of
 * each change.
 */
#include "apps/modplay/gain_stereo_stage.h"

#include <cmath>

namespace apps {

void GainStereoStage::SetGainDb(double db) {
  gain_db_ = db;
  gain_ = db == 0 ? 1.0f : static_cast<float>(std::pow(10.0, db / 20));
  Update();
}

void GainStereoStage::SetStereoPercent(int percent) {
  percent_ = percent;
  width_ = static_cast<float>(percent) / 100;
  Update();
}

void GainStereoStage::Update() {
  if (converter_) converter_->SetMix({.active = Active(), .gain = gain_, .side_gain = gain_ * width_});
}

void GainStereoStage::Frames(const float* stereo, size_t frames, uint32_t rate) {
  if (converter_ || !Active()) {
    next_.Frames(stereo, frames, rate);
    return;
  }
  scaled_.resize(2 * frames);
  const float side_gain = gain_ * width_;
  for (size_t i = 0; i < frames; ++i) {
    const float left = stereo[2 * i];
    const float right = stereo[2 * i + 1];
    const float mid = (left + right) * 0.5f * gain_;
    // At gain 1 and 70 %, left 1 and right 0 give 0.85 and 0.15.
    const float side = (left - right) * 0.5f * side_gain;
    scaled_[2 * i] = mid + side;
    scaled_[2 * i + 1] = mid - side;
  }
  next_.Frames(scaled_.data(), frames, rate);
}

}  // namespace apps
