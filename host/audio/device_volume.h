// The listener's volume on the audio device: a level in steps of 10 % and a
// mute, applied to the converted sound on its way to the device alone (a
// WAV file and a recording take the sound as it was converted). At 100 %
// and not muted the frames go through untouched.
#pragma once
#include <cstddef>
#include <cstdint>

namespace host {

class DeviceVolume {
 public:
  static constexpr int kStep = 10;  // percent
  static constexpr int kMax = 100;

  // A step up or down, within 0 .. 100 %; a step either way unmutes.
  void Up();
  void Down();
  void ToggleMute() { muted_ = !muted_; }
  int Percent() const { return percent_; }
  bool Muted() const { return muted_; }
  // Whether the frames go through as they are.
  bool Untouched() const { return !muted_ && percent_ == kMax; }
  // The amplitude a sample is multiplied by, in 1/32768: the level squared,
  // as loudness goes, so that each step sounds about as large as the next.
  int32_t Gain() const;

  // `frames` interleaved frames scaled in place, rounded to the nearest.
  void Apply(int16_t* stereo, size_t frames) const;

 private:
  int percent_ = kMax;
  bool muted_ = false;
};

}  // namespace host
