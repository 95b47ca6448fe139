// The card's output turned into 16-bit stereo at a chosen rate.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/audio_resampler.h"
#include "platform/gf1.h"

namespace host {

// Takes the card's frames (floats at the card's rate, which changes with its
// active-voice count) and delivers 16-bit stereo frames at `out_rate`
// through a band-limited resampler with an exact clock (StereoResampler):
// n seconds of card frames give n seconds of output, to the frame. A level
// of 1.0 is 32768; levels beyond full scale clip. Output is delivered as it
// becomes available (live, it lags the input by under 5 ms, 3 ms from the
// usual 30870 Hz; offline, by blocks of about 30 ms); Flush()
// delivers the rest at the end of a run. When the card's rate changes, the
// sound so far is finished at the old rate and conversion starts afresh.
// The resampler runs at `quality`: 16-bit output loses nothing at
// ResamplerQuality::kSixteenBit, which takes less work; the default keeps the
// sound of the show as it has always been.
class AudioConverter : public platform::AudioSink {
 public:
  using Output = std::function<void(const int16_t* stereo, size_t frames)>;

  AudioConverter(uint32_t out_rate, Output out, ResamplerMode mode = ResamplerMode::kLive,
                 ResamplerQuality quality = ResamplerQuality::kTwentyBit);
  ~AudioConverter() override;
  AudioConverter(const AudioConverter&) = delete;
  AudioConverter& operator=(const AudioConverter&) = delete;

  void Frames(const float* stereo, size_t frames, uint32_t rate) override;
  void Flush();

  uint32_t OutRate() const { return out_rate_; }
  // Frames delivered to the output so far.
  uint64_t FramesOut() const { return frames_out_; }

 private:
  void Deliver();

  uint32_t out_rate_;
  Output out_;
  ResamplerMode mode_;
  ResamplerQuality quality_;
  std::unique_ptr<StereoResampler> resampler_;
  uint64_t frames_out_ = 0;
  std::vector<float> resampled_;
  std::vector<int16_t> pcm_;
};

}  // namespace host
