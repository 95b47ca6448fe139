#include "host/audio_converter.h"

#include <algorithm>
#include <cmath>

namespace host {

AudioConverter::AudioConverter(uint32_t out_rate, Output out) : out_rate_(out_rate), out_(std::move(out)) {}

AudioConverter::~AudioConverter() = default;

void AudioConverter::Frames(const float* stereo, size_t frames, uint32_t rate) {
  if (frames == 0 || rate == 0) return;
  if (!resampler_ || resampler_->InRate() != rate) {
    Flush();
    resampler_ = std::make_unique<StereoResampler>(rate, out_rate_);
  }
  resampler_->Put(stereo, frames, &resampled_);
  Deliver();
}

void AudioConverter::Flush() {
  if (!resampler_) return;
  resampler_->Finish(&resampled_);
  Deliver();
}

void AudioConverter::Deliver() {
  if (resampled_.empty()) return;
  pcm_.resize(resampled_.size());
  for (size_t i = 0; i < resampled_.size(); ++i)
    pcm_[i] = static_cast<int16_t>(std::lrint(std::clamp(resampled_[i] * 32768.0f, -32768.0f, 32767.0f)));
  const size_t frames = resampled_.size() / 2;
  resampled_.clear();
  frames_out_ += frames;
  if (out_) out_(pcm_.data(), frames);
}

}  // namespace host
