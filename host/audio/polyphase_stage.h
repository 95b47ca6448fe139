// The second stage of the 16-bit resampler: a short polyphase filter that
// takes a stream already band-limited to a quarter of its rate to any rate
// above half its rate.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/audio/stereo_channels.h"

namespace host {

// Converts stereo frames from in_rate to out_rate by the exact ratio of the
// two, each output frame the windowed-sinc interpolation of the 16 input
// frames around its time (output frame k lies at k * in_rate / out_rate
// input frames; before the first input frame the input is silent). Its
// input must hold nothing above a quarter of in_rate, as a doubling
// resampler's output does: the filter then passes everything up to
// 3/16 of in_rate flat (within 1e-5 dB), and stops everything from 3/4 of
// in_rate on (the images of that quarter) by over 125 dB. For out_rate
// above in_rate / 2 only, and ratios whose reduced output term is at most
// kMaxPhases (the filter keeps a set of taps for each).
class PolyphaseStage {
 public:
  static constexpr uint32_t kTaps = 16;
  static constexpr uint32_t kMaxPhases = 4096;
  static bool Handles(uint32_t in_rate, uint32_t out_rate);

  // The filter runs on AVX2 where the processor has it, unless told not to
  // (the output is the same bits either way).
  enum class Instructions { kBest, kPortable };
  PolyphaseStage(uint32_t in_rate, uint32_t out_rate, Instructions instructions = Instructions::kBest);

  // The input as the first stage fills it: frames [0, frames) are held,
  // the first of them the history the next output needs. Append to it,
  // then Run().
  StereoChannels& In() { return in_; }

  // Output frames the input held so far is enough for.
  size_t Available() const;
  // Writes min(count, Available()) output frames to left and right, drops
  // the input no later output needs, and returns the number written.
  size_t Run(float* left, float* right, size_t count);
  // Silence after the input: enough of it that every output frame within
  // the input can be made.
  void PadEnd();
  // A fresh run: no input, the clock at 0.
  void Clear();

 private:
  // Makes the taps of a phase (and of its mirror) if not made yet.
  void DesignPhase(uint32_t phase);
  // The same for the phases of the next `count` output frames.
  void DesignPhasesFor(size_t count);

  uint32_t up_, down_;          // the reduced ratio: down_ input frames take up_ output frames
  uint32_t whole_, part_;       // down_ / up_ and down_ % up_: input frames from one output to the next
  std::vector<float> taps_;     // kTaps for each phase 0 .. up_ - 1
  std::vector<bool> designed_;  // phases 0 .. up_ / 2 (each with its mirror)
  size_t undesigned_;           // how many of those are not made yet
  StereoChannels in_;
  bool avx2_;
  uint32_t phase_ = 0;  // of the next output frame, in 1/up_ of an input frame past
                        // in_'s frame kTaps / 2 - 1 (its first tap is in_'s frame 0)
};

}  // namespace host
