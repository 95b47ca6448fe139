// Band-limited sample-rate conversion of stereo float frames.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/audio/stereo_channels.h"

struct soxr;  // libsoxr's stream resampler

namespace host {

class PolyphaseStage;

// How promptly a resampler's output must follow its input.
enum class ResamplerMode {
  kLive,     // an audio device: output lags input by under 5 ms
  kOffline,  // a file: any lag; larger blocks take about a third less work
};

// How far below a tone the resampler keeps its images and aliases.
enum class ResamplerQuality {
  kTwentyBit,   // soxr's 20-bit recipe: below -120 dB (the sound of the show)
  kSixteenBit,  // for 16-bit output: below -110 dB, with a shorter filter and less work
  // The same bound, by soxr's doubling and the short filter even where the
  // long one would serve: the conversion of earlier versions, whose output
  // `modplay --player-mode show` keeps byte for byte.
  kSixteenBitTwoStage,
};

// libsoxr's high-quality (20-bit, linear-phase) resampler with an exact
// clock: output frame k is the band-limited input at time k * in_rate /
// out_rate input frames, so a run of n input frames always gives
// ceil(n * out_rate / in_rate) output frames and nothing drifts however long
// it runs. The pass band is flat (within 0.01 dB) to 75% of the lower
// Nyquist frequency; images and aliases beyond it are attenuated by over
// 120 dB. The filter's own delay is taken off at the start, so output is
// aligned with the input. Live, it is delivered in blocks, lagging the input
// by under 5 ms at the card's rates until Finish(); offline, input is
// gathered into blocks of its own and the filter runs on larger transforms,
// with the same pass band and rejection. The output depends only on the
// input, the mode and the quality, not on how the input is split between
// calls. At ResamplerQuality::kSixteenBit the pass band is the same and images and
// aliases stay below -110 dB, under the noise of a 16-bit file's steps;
// offline and raising the rate, a long polyphase filter of our own
// (PolyphaseStage::Filter::kLong) does the whole conversion where the ratio
// has few enough phases (the card's usual 30870 Hz to 44.1 or 48 kHz), with
// the same pass band and rejection; otherwise soxr only doubles the rate
// and a short polyphase filter takes it to the output rate.
class StereoResampler {
 public:
  StereoResampler(uint32_t in_rate, uint32_t out_rate, ResamplerMode mode = ResamplerMode::kLive,
                  ResamplerQuality quality = ResamplerQuality::kTwentyBit);
  ~StereoResampler();
  StereoResampler(const StereoResampler&) = delete;
  StereoResampler& operator=(const StereoResampler&) = delete;

  uint32_t InRate() const { return in_rate_; }
  uint32_t OutRate() const { return out_rate_; }

  // Stereo frames as one array for each channel, as soxr takes and gives
  // them (it would otherwise split and join interleaved frames itself, with
  // a slower loop than the copies made here). The arrays are sized for the
  // most frames held yet, `frames` of them in use.
  using Channels = StereoChannels;

  // Takes interleaved input frames and appends the output frames that are
  // complete to *out (interleaved).
  void Put(const float* stereo, size_t frames, std::vector<float>* out);
  // The same, appended to out->frames channel by channel (soxr writes them
  // there: no copy).
  void Put(const float* stereo, size_t frames, Channels* out);
  // The same from one array for each channel (given to soxr as they are
  // when they hold a block or more).
  void Put(const float* left, const float* right, size_t frames, Channels* out);
  // The input has ended (silence after it): appends the rest of the output,
  // up to the run's exact frame count, and starts a fresh run.
  void Finish(std::vector<float>* out);
  void Finish(Channels* out);

 private:
  struct Deleter {
    void operator()(soxr* s) const;
  };
  // Runs the resampler on `frames` input frames (none, `end`: the end of the
  // input) and appends what it gives to *out, at most up to `limit` output
  // frames in the run.
  void Process(bool end, const float* left, const float* right, size_t frames, Channels* out, int64_t limit);
  // Gives the input gathered so far to the resampler.
  void ProcessPending(Channels* out);
  int64_t Expected(int64_t in_frames) const;
  // The same for soxr's output rate.
  int64_t FirstExpected(int64_t in_frames) const;
  // Runs the second stage, if any, on what soxr has given it.
  void RunSecond(Channels* out);
  // Appends scratch_'s frames to *out, interleaved.
  void Interleave(std::vector<float>* out);

  uint32_t in_rate_, out_rate_;
  uint32_t first_rate_;                     // soxr's output rate: out_rate_, or twice in_rate_ before the second stage
  std::unique_ptr<soxr, Deleter> soxr_;     // none: the long polyphase filter does it all
  std::unique_ptr<PolyphaseStage> second_;  // to out_rate_ (none: soxr makes it)
  size_t block_frames_;                     // input gathered before the resampler runs (1: none)
  Channels pending_;                        // input frames not yet given to soxr
  Channels scratch_;                        // output on its way to an interleaved caller
  int64_t received_ = 0;                    // input frames taken this run
  int64_t first_made_ = 0;                  // soxr's output frames this run
  int64_t produced_ = 0;                    // the second stage's output frames this run
};

}  // namespace host
