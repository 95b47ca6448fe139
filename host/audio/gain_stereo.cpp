/*
 * Turns gain and separation into two factors, remade whenever either setting changes, and has them
 * applied either by the converter the stage was built on or here, through a scratch buffer.
 */
#include "host/audio/gain_stereo.h"

#include <cmath>

#include "host/audio/audio_converter.h"

namespace host {

StereoMix MakeStereoMix(double gain_db, int stereo_percent) {
  const float gain = gain_db == 0 ? 1.0f : static_cast<float>(std::pow(10.0, gain_db / 20));
  const float width = static_cast<float>(stereo_percent) / 100;
  // 20 dB and 50 % give gain 10 and side_gain 5.
  return {.active = gain_db != 0 || stereo_percent != 100, .gain = gain, .side_gain = gain * width};
}

void MixFrames(const float* stereo, size_t frames, const StereoMix& mix, float* out) {
  for (size_t i = 0; i < frames; ++i) {
    const MixedFrame f = MixFrame(&stereo[2 * i], mix);
    // Both inputs are already read into f, so writing over them is harmless.
    out[2 * i] = f.left;
    out[2 * i + 1] = f.right;
  }
}

GainStereoStage::GainStereoStage(AudioConverter& converter) : next_(converter), converter_(&converter) {}

void GainStereoStage::SetGainDb(double db) {
  gain_db_ = db;
  Update();
}

void GainStereoStage::SetStereoPercent(int percent) {
  percent_ = percent;
  Update();
}

void GainStereoStage::Update() {
  mix_ = MakeStereoMix(gain_db_, percent_);
  if (converter_) converter_->SetMix(mix_);
}

void GainStereoStage::Frames(const float* stereo, size_t frames, uint32_t rate) {
  // A converter already holds the mix; mixing here too would apply it twice.
  if (converter_ || !mix_.active) {
    next_.Frames(stereo, frames, rate);
    return;
  }
  mixed_.resize(2 * frames);
  MixFrames(stereo, frames, mix_, mixed_.data());
  next_.Frames(mixed_.data(), frames, rate);
}

}  // namespace host
