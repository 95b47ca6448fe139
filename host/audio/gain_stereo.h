// The listener's gain and stereo separation, applied to the card's output
// before it is converted for the device or a file: each frame's mid,
// (L + R) / 2, is scaled by the gain and its side, (L - R) / 2, by the gain
// and the separation, 0 giving mono. At 0 dB and 100 % the frames go
// through untouched. Levels past full scale are left to the converter,
// which clips them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gf1.h"

namespace host {

class AudioConverter;

// A gain and a separation as the arithmetic takes them. Inactive, the
// frames are taken as they are.
struct StereoMix {
  bool active = false;
  float gain = 1;
  float side_gain = 1;
};

// The mix of a gain in dB and a separation in percent.
StereoMix MakeStereoMix(double gain_db, int stereo_percent);

struct MixedFrame {
  float left, right;
};

// One frame, left and right, mixed as `mix` says (active or not).
inline MixedFrame MixFrame(const float* frame, const StereoMix& mix) {
  const float mid = (frame[0] + frame[1]) * 0.5f * mix.gain;
  const float side = (frame[0] - frame[1]) * 0.5f * mix.side_gain;
  return {mid + side, mid - side};
}

// `frames` interleaved frames mixed into `out` (as many floats), which may
// be `stereo` itself.
void MixFrames(const float* stereo, size_t frames, const StereoMix& mix, float* out);

// A sink that passes the card's frames to the next one mixed. Before a
// converter it hands the converter the mix instead
// (AudioConverter::SetMix), which then mixes the frames as it takes them
// in, with the same arithmetic: one pass over the frames less.
class GainStereoStage : public platform::AudioSink {
 public:
  explicit GainStereoStage(platform::AudioSink& next) : next_(next) {}
  explicit GainStereoStage(AudioConverter& converter);

  void SetGainDb(double db);
  void SetStereoPercent(int percent);
  double GainDb() const { return gain_db_; }

  void Frames(const float* stereo, size_t frames, uint32_t rate) override;

 private:
  void Update();
  platform::AudioSink& next_;
  AudioConverter* converter_ = nullptr;
  double gain_db_ = 0;
  int percent_ = 100;
  StereoMix mix_;
  std::vector<float> mixed_;
};

}  // namespace host
