// The listener's gain and stereo separation, applied to the card's output
// before it is converted for the device or the WAV file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gf1.h"

namespace apps {

// Passes the card's frames to `next` scaled by a gain and with the stereo
// image narrowed: each frame's mid (L + R) / 2 is kept and its side
// (L - R) / 2 scaled by the separation, 0 giving mono. At 0 dB and 100 %
// the frames go through untouched. Levels past full scale are left to the
// converter, which clips them.
class GainStereoStage : public platform::AudioSink {
 public:
  explicit GainStereoStage(platform::AudioSink& next) : next_(next) {}

  void SetGainDb(double db);
  void SetStereoPercent(int percent);
  double GainDb() const { return gain_db_; }

  void Frames(const float* stereo, size_t frames, uint32_t rate) override;

 private:
  platform::AudioSink& next_;
  double gain_db_ = 0;
  int percent_ = 100;
  float gain_ = 1;
  float width_ = 1;
  std::vector<float> scaled_;
};

}  // namespace apps
