#include "host/audio_converter.h"

#include <algorithm>

namespace host {

namespace {

// Adding and taking away 1.5 * 2^23 leaves a float of magnitude below 2^22
// rounded to a whole number, to nearest with ties to even, as lrint does in
// the default rounding mode; unlike a call to lrint it vectorises (this file
// is built with -fno-trapping-math for the clamping to vectorise too).
constexpr float kRoundingBias = 12582912.0f;

int16_t ToPcm(float level) {
  const float v = std::min(std::max(level * 32768.0f, -32768.0f), 32767.0f);
  return static_cast<int16_t>(static_cast<int32_t>((v + kRoundingBias) - kRoundingBias));
}

}  // namespace

AudioConverter::AudioConverter(uint32_t out_rate, Output out, ResamplerMode mode)
    : out_rate_(out_rate), out_(std::move(out)), mode_(mode) {}

AudioConverter::~AudioConverter() = default;

void AudioConverter::Frames(const float* stereo, size_t frames, uint32_t rate) {
  if (frames == 0 || rate == 0) return;
  if (!resampler_ || resampler_->InRate() != rate) {
    Flush();
    resampler_ = std::make_unique<StereoResampler>(rate, out_rate_, mode_);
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
  for (size_t i = 0; i < resampled_.size(); ++i) pcm_[i] = ToPcm(resampled_[i]);
  const size_t frames = resampled_.size() / 2;
  resampled_.clear();
  frames_out_ += frames;
  if (out_) out_(pcm_.data(), frames);
}

}  // namespace host
