// Polyphase filters of the 16-bit resampler: a short one, the second stage
// after a doubling resampler, and a long one that takes the card's output
// to the output rate alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/audio/stereo_channels.h"

namespace host {

// Converts stereo frames from in_rate to out_rate by the exact ratio of the
// two, each output frame the windowed-sinc interpolation of the input
// frames around its time (output frame k lies at k * in_rate / out_rate
// input frames; before the first input frame the input is silent). Two
// filters:
//
// - kShort, 16 taps: its input must hold nothing above a quarter of
//   in_rate, as a doubling resampler's output does: the filter then passes
//   everything up to 3/16 of in_rate flat (within 1e-5 dB), and stops
//   everything from 3/4 of in_rate on (the images of that quarter) by over
//   125 dB. For out_rate above in_rate / 2.
// - kLong, 64 taps: any input, for out_rate at or above in_rate. It passes
//   everything up to 3/8 of in_rate (75% of its Nyquist frequency) flat
//   (within 1e-4 dB) and stops everything from in_rate / 2 on (every image)
//   by over 115 dB: the pass band and rejection of soxr's 16-bit conversion
//   (audio_resampler.h), in one stage.
//
// Both take only ratios whose reduced output term is at most kMaxPhases
// (the filter keeps a set of taps for each).
class PolyphaseStage {
 public:
  enum class Filter { kShort, kLong };
  static constexpr uint32_t kMaxPhases = 4096;
  static uint32_t Taps(Filter filter) { return filter == Filter::kShort ? 16 : 64; }
  static bool Handles(uint32_t in_rate, uint32_t out_rate, Filter filter = Filter::kShort);

  // The filter runs on AVX2 where the processor has it, unless told not to
  // (the output is the same bits either way).
  enum class Instructions { kBest, kPortable };
  PolyphaseStage(uint32_t in_rate, uint32_t out_rate, Instructions instructions = Instructions::kBest,
                 Filter filter = Filter::kShort);

  // The input, as the first stage (or the caller) fills it: frames
  // [0, frames) are held, the first of them the history the next output
  // needs. Append to it, then Run().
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
  // Where a phase's taps are kept: output k (from a Clear) takes phase
  // k * part_ mod up_, whose taps are kept in slot k mod up_.
  uint32_t SlotOf(uint32_t phase) const { return static_cast<uint32_t>(uint64_t{phase} * inverse_part_ % up_); }

  Filter filter_;
  uint32_t taps_per_phase_;     // Taps(filter_)
  uint32_t history_;            // taps before an output's time: taps_per_phase_ / 2 - 1
  uint32_t up_, down_;          // the reduced ratio: down_ input frames take up_ output frames
  uint32_t whole_, part_;       // down_ / up_ and down_ % up_: input frames from one output to the next
  uint32_t inverse_part_;       // part_ * inverse_part_ = 1 modulo up_
  std::vector<float> taps_;     // taps_per_phase_ for each slot 0 .. up_ - 1 (SlotOf)
  std::vector<bool> designed_;  // phases 0 .. up_ / 2 (each with its mirror)
  size_t undesigned_;           // how many of those are not made yet
  StereoChannels in_;
  bool avx2_;
  uint32_t phase_ = 0;  // of the next output frame, in 1/up_ of an input frame past
                        // in_'s frame history_ (its first tap is in_'s frame 0)
  uint32_t slot_ = 0;   // of the next output frame's taps: SlotOf(phase_)
};

}  // namespace host
