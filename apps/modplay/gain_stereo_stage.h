// The listener's gain and stereo separation, applied to the card's output
// before it is converted for the device or the WAV file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/audio/audio_converter.h"
#include "platform/gf1.h"

namespace apps {

// Passes the card's frames to `next` scaled by a gain and with the stereo
// image narrowed: each frame's mid (L + R) / 2 is kept and its side
// (L - R) / 2 scaled by the separation, 0 giving mono. At 0 dB and 100 %
// the frames go through untouched. Levels past full scale are left to the
// converter, which clips them.
//
// Before a converter, the stage hands it the gain and the separation
// instead (AudioConverter::SetMix), which then mixes the frames as it takes
// them in, with the same arithmetic: one pass over the frames less.
class GainStereoStage : public platform::AudioSink {
 public:
  explicit GainStereoStage(platform::AudioSink& next) : next_(next) {}
  explicit GainStereoStage(host::AudioConverter& converter) : next_(converter), converter_(&converter) {}

  void SetGainDb(double db);
  void SetStereoPercent(int percent);
  double GainDb() const { return gain_db_; }

  void Frames(const float* stereo, size_t frames, uint32_t rate) override;

 private:
  bool Active() const { return gain_db_ != 0 || percent_ != 100; }
  void Update();
  platform::AudioSink& next_;
  host::AudioConverter* converter_ = nullptr;
  double gain_db_ = 0;
  int percent_ = 100;
  float gain_ = 1;
  float width_ = 1;
  std::vector<float> scaled_;
};

}  // namespace apps
