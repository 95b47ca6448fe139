/*
 * Hands each block of sound to the outputs in the order they were added, all from the same buffer,
 * passing over those whose gate is shut.
 */
#include "viewer/sound_route.h"

#include <utility>

namespace viewer {

void SoundRoute::Add(platform::AudioSink* output, SoundGate gate) {
  // A null output is left out here, so Frames calls the sinks unchecked.
  if (output) outputs_.push_back({output, gate});
}

void SoundRoute::Frames(const float* stereo, size_t frames, uint32_t rate) {
  for (const Output& o : outputs_)
    if (o.gate == SoundGate::kAlways || begun_) o.sink->Frames(stereo, frames, rate);
}

void PcmRoute::Add(PcmOutput output, std::function<bool()> open) {
  outputs_.push_back({std::move(output), std::move(open)});
}

void PcmRoute::Frames(const int16_t* stereo, size_t frames) const {
  for (const Output& o : outputs_)
    if (!o.open || o.open()) o.take(stereo, frames);
}

}  // namespace viewer
