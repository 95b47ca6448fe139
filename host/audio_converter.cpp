#include "host/audio_converter.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Levels to PCM, as ToPcm does each: eight at a time where SSE2 is there
// (the same clamping, then rounding to nearest with ties to even, which is
// what the conversion instruction does in the default rounding mode; values
// are clamped first, so the saturating pack never saturates).
void ToPcm(const float* __restrict levels, size_t n, int16_t* __restrict pcm) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(32768.0f), low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
  auto convert = [&](const float* p) {
    // max(low, v) and min(high, v) keep std::max(v, low) and std::min(v, high)'s order.
    const __m128 v = _mm_min_ps(high, _mm_max_ps(low, _mm_mul_ps(_mm_loadu_ps(p), scale)));
    return _mm_cvtps_epi32(v);
  };
  for (; i + 8 <= n; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + i),
                     _mm_packs_epi32(convert(levels + i), convert(levels + i + 4)));
#endif
  for (; i < n; ++i) pcm[i] = ToPcm(levels[i]);
}

}  // namespace

AudioConverter::AudioConverter(uint32_t out_rate, Output out, ResamplerMode mode, ResamplerQuality quality)
    : out_rate_(out_rate), out_(std::move(out)), mode_(mode), quality_(quality) {}

AudioConverter::~AudioConverter() = default;

void AudioConverter::Frames(const float* stereo, size_t frames, uint32_t rate) {
  if (frames == 0 || rate == 0) return;
  if (!resampler_ || resampler_->InRate() != rate) {
    Flush();
    resampler_ = std::make_unique<StereoResampler>(rate, out_rate_, mode_, quality_);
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
  ToPcm(resampled_.data(), resampled_.size(), pcm_.data());
  const size_t frames = resampled_.size() / 2;
  resampled_.clear();
  frames_out_ += frames;
  if (out_) out_(pcm_.data(), frames);
}

}  // namespace host
