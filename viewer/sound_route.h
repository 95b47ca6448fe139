// Where the card's sound goes: a list of outputs side by side (the audio
// device's converter, a digest, the page), each behind its gate, and after
// the conversion a second list (the device, a WAV file, a recording's sound
// track). An output is added once; none knows of the others.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gf1.h"

namespace viewer {

// When an output of the card's sound takes it.
enum class SoundGate : uint8_t {
  kAlways,     // from the machine's first sample on
  kOnceBegun,  // from the retrace at which the run begins to be seen and heard
};

// The card's output, as it makes it, to every output whose gate is open.
class SoundRoute : public platform::AudioSink {
 public:
  void Add(platform::AudioSink* output, SoundGate gate = SoundGate::kOnceBegun);
  // The run has begun to be seen and heard: kOnceBegun outputs take the
  // sound from here on (what the card made before is theirs no more).
  void Begin() { begun_ = true; }
  // Held again until the next Begin (a run that goes back to its start).
  void Hold() { begun_ = false; }
  bool Empty() const { return outputs_.empty(); }

  void Frames(const float* stereo, size_t frames, uint32_t rate) override;

 private:
  struct Output {
    platform::AudioSink* sink;
    SoundGate gate;
  };
  std::vector<Output> outputs_;
  bool begun_ = false;
};

// 16-bit stereo at the output rate, as a converter gives it.
using PcmOutput = std::function<void(const int16_t* stereo, size_t frames)>;

// The converted sound to every output whose gate (asked as each block
// arrives; empty: always open) is open.
class PcmRoute {
 public:
  void Add(PcmOutput output, std::function<bool()> open = {});
  bool Empty() const { return outputs_.empty(); }
  void Frames(const int16_t* stereo, size_t frames) const;

 private:
  struct Output {
    PcmOutput take;
    std::function<bool()> open;
  };
  std::vector<Output> outputs_;
};

}  // namespace viewer
