#include "host/audio/audio_resampler.h"

#include <soxr.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "host/audio/polyphase_stage.h"

namespace host {

namespace {

// soxr's 20-bit recipe with linear phase, its transition band widened to a
// quarter of the lower Nyquist frequency: the filter is then short enough
// that its delay (which soxr takes off) stays under about 2 ms, and with the
// smallest transform blocks output lags input by at most 5 ms at every card
// rate (3 ms at 30,870 Hz). soxr's own transition band (9% wide) makes
// blocks that hold output back 13 to 21 ms.
constexpr double kPassBandEnd = 0.75;    // of the lower Nyquist frequency
constexpr double kStopBandBegin = 1.0;   // nothing above Nyquist gets through
constexpr unsigned kLog2DftSize = 8;     // the smallest transform blocks soxr takes
constexpr size_t kScratchFrames = 2048;  // output taken from soxr at a time (more: soxr copies more)
// Offline, where delay does not matter: transforms of 2048 points and input
// in blocks of 1024 frames, which cost the least per frame at the card's
// rates (a third fewer instructions than the live setting).
constexpr unsigned kOfflineLog2DftSize = 11;
constexpr size_t kOfflineBlockFrames = 1024;
// For 16-bit output: soxr's 20-bit recipe at 17 bits, a bit below the
// noise of a 16-bit file's steps, with the same pass band. Its shorter
// filters leave images and aliases below -110 dB at every rate the card
// runs at (tests/host/resampler_quality_test.cpp measures them).
constexpr double kSixteenBitPrecision = 17;

}  // namespace

void StereoResampler::Deleter::operator()(soxr* s) const { soxr_delete(s); }

StereoResampler::StereoResampler(uint32_t in_rate, uint32_t out_rate, ResamplerMode mode, ResamplerQuality quality)
    : in_rate_(in_rate),
      out_rate_(out_rate),
      first_rate_(out_rate),
      block_frames_(mode == ResamplerMode::kOffline ? kOfflineBlockFrames : 1) {
  // For a 16-bit file going up in rate, soxr only doubles the rate (its
  // transform stage alone) and a short polyphase filter of our own makes
  // the output rate: the same pass band and rejection as soxr's whole
  // conversion, for less than half soxr's work. Live, soxr alone keeps
  // the lag under 5 ms.
  // Where the ratio allows, the long polyphase filter alone does all of it,
  // with the same pass band and rejection again, for about half that work.
  const bool sixteen_bit = quality == ResamplerQuality::kSixteenBit || quality == ResamplerQuality::kSixteenBitTwoStage;
  if (sixteen_bit && mode == ResamplerMode::kOffline && out_rate > in_rate) {
    if (quality == ResamplerQuality::kSixteenBit &&
        PolyphaseStage::Handles(in_rate, out_rate, PolyphaseStage::Filter::kLong)) {
      second_ = std::make_unique<PolyphaseStage>(in_rate, out_rate, PolyphaseStage::Instructions::kBest,
                                                 PolyphaseStage::Filter::kLong);
      block_frames_ = 1;  // the filter takes any run of input as it comes
      return;
    }
    if (in_rate <= UINT32_MAX / 2 && PolyphaseStage::Handles(2 * in_rate, out_rate)) {
      first_rate_ = 2 * in_rate;
      second_ = std::make_unique<PolyphaseStage>(first_rate_, out_rate);
    }
  }
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
  soxr_quality_spec_t recipe = soxr_quality_spec(SOXR_HQ | SOXR_LINEAR_PHASE, SOXR_HI_PREC_CLOCK);
  recipe.passband_end = kPassBandEnd;
  recipe.stopband_begin = kStopBandBegin;
  if (sixteen_bit) recipe.precision = kSixteenBitPrecision;
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // one thread: the same output every run
  const unsigned log2_dft = mode == ResamplerMode::kOffline ? kOfflineLog2DftSize : kLog2DftSize;
  runtime.log2_min_dft_size = log2_dft;
  runtime.log2_large_dft_size = log2_dft;
  soxr_error_t error = nullptr;
  soxr_.reset(soxr_create(in_rate, first_rate_, 2, &error, &io, &recipe, &runtime));
  if (error || !soxr_)
    throw std::invalid_argument("cannot resample " + std::to_string(in_rate) + " Hz to " + std::to_string(out_rate) +
                                " Hz: " + soxr_strerror(error));
  pending_.Reserve(block_frames_ + kScratchFrames);
}

StereoResampler::~StereoResampler() = default;

// Output frames whose time falls within n input frames: ceil(n * out / in).
int64_t StereoResampler::Expected(int64_t in_frames) const { return (in_frames * out_rate_ + in_rate_ - 1) / in_rate_; }
int64_t StereoResampler::FirstExpected(int64_t in_frames) const {
  return (in_frames * first_rate_ + in_rate_ - 1) / in_rate_;
}

void StereoResampler::Put(const float* stereo, size_t frames, std::vector<float>* out) {
  scratch_.frames = 0;
  Put(stereo, frames, &scratch_);
  Interleave(out);
}

void StereoResampler::Finish(std::vector<float>* out) {
  scratch_.frames = 0;
  Finish(&scratch_);
  Interleave(out);
}

void StereoResampler::Interleave(std::vector<float>* out) {
  const size_t at = out->size();
  out->resize(at + 2 * scratch_.frames);
  float* __restrict o = out->data() + at;
  const float* __restrict left = scratch_.left.data();
  const float* __restrict right = scratch_.right.data();
  for (size_t k = 0; k < scratch_.frames; ++k) {
    o[2 * k] = left[k];
    o[2 * k + 1] = right[k];
  }
}

void StereoResampler::Put(const float* stereo, size_t frames, Channels* out) {
  if (!soxr_) {
    second_->In().Append(stereo, frames);
    received_ += static_cast<int64_t>(frames);
    RunSecond(out);
    return;
  }
  pending_.Append(stereo, frames);
  if (pending_.frames >= block_frames_) ProcessPending(out);
}

void StereoResampler::Put(const float* left, const float* right, size_t frames, Channels* out) {
  if (!soxr_) {
    StereoChannels& in = second_->In();
    const size_t at = in.frames;
    in.Reserve(at + frames);
    std::copy_n(left, frames, in.left.begin() + static_cast<ptrdiff_t>(at));
    std::copy_n(right, frames, in.right.begin() + static_cast<ptrdiff_t>(at));
    in.frames = at + frames;
    received_ += static_cast<int64_t>(frames);
    RunSecond(out);
    return;
  }
  if (pending_.frames == 0 && frames >= block_frames_) {
    received_ += static_cast<int64_t>(frames);
    Process(false, left, right, frames, out, FirstExpected(received_));
    RunSecond(out);
    return;
  }
  const size_t at = pending_.frames;
  pending_.Reserve(at + frames);
  std::copy_n(left, frames, pending_.left.begin() + static_cast<ptrdiff_t>(at));
  std::copy_n(right, frames, pending_.right.begin() + static_cast<ptrdiff_t>(at));
  pending_.frames = at + frames;
  if (pending_.frames >= block_frames_) ProcessPending(out);
}

void StereoResampler::ProcessPending(Channels* out) {
  if (pending_.frames == 0) return;
  received_ += static_cast<int64_t>(pending_.frames);
  Process(false, pending_.left.data(), pending_.right.data(), pending_.frames, out, FirstExpected(received_));
  pending_.frames = 0;
  RunSecond(out);
}

void StereoResampler::RunSecond(Channels* out) {
  if (!second_) return;
  const auto wanted = static_cast<size_t>(Expected(received_) - produced_);
  const size_t n = std::min(wanted, second_->Available());
  out->Reserve(out->frames + n);
  second_->Run(out->left.data() + out->frames, out->right.data() + out->frames, n);
  out->frames += n;
  produced_ += static_cast<int64_t>(n);
}

void StereoResampler::Finish(Channels* out) {
  if (!soxr_) {
    second_->PadEnd();
    RunSecond(out);
    second_->Clear();
    received_ = produced_ = 0;
    return;
  }
  // Silence past the end carries soxr's clock beyond the last output frame
  // within the input, whatever it rounds to; the end of input then flushes
  // its filter and blocks, and what lies past the exact count is dropped.
  ProcessPending(out);
  const int64_t limit = FirstExpected(received_);
  pending_.frames = in_rate_ / first_rate_ + 2;
  pending_.Reserve(pending_.frames);
  std::fill_n(pending_.left.begin(), pending_.frames, 0.0f);
  std::fill_n(pending_.right.begin(), pending_.frames, 0.0f);
  Channels* first = second_ ? &second_->In() : out;
  Process(false, pending_.left.data(), pending_.right.data(), pending_.frames, out, limit);
  pending_.frames = 0;
  Process(true, nullptr, nullptr, 0, out, limit);
  if (first_made_ < limit) {
    const auto missing = static_cast<size_t>(limit - first_made_);
    first->Reserve(first->frames + missing);
    std::fill_n(first->left.begin() + static_cast<ptrdiff_t>(first->frames), missing, 0.0f);
    std::fill_n(first->right.begin() + static_cast<ptrdiff_t>(first->frames), missing, 0.0f);
    first->frames += missing;
  }
  if (second_) {
    second_->PadEnd();
    RunSecond(out);
    second_->Clear();
  }
  soxr_clear(soxr_.get());
  received_ = produced_ = first_made_ = 0;
}

void StereoResampler::Process(bool end, const float* left, const float* right, size_t frames, Channels* out,
                              int64_t limit) {
  // soxr's output goes to the second stage's input when there is one.
  Channels* first = second_ ? &second_->In() : out;
  size_t taken = 0;
  for (;;) {
    size_t used = 0, made = 0;
    const float* in[2] = {left + taken, right + taken};
    first->Reserve(first->frames + kScratchFrames);
    float* made_into[2] = {first->left.data() + first->frames, first->right.data() + first->frames};
    soxr_process(soxr_.get(), end ? nullptr : in, frames - taken, end ? nullptr : &used, made_into, kScratchFrames,
                 &made);
    // What lies past the run's exact count stays beyond first->frames.
    const auto kept = static_cast<size_t>(std::clamp<int64_t>(limit - first_made_, 0, static_cast<int64_t>(made)));
    first->frames += kept;
    first_made_ += static_cast<int64_t>(kept);
    taken += used;
    // While input flows soxr holds output back only when the block it was
    // given room for was filled; at the end it is drained until it gives
    // nothing.
    if (end ? made == 0 : made < kScratchFrames && taken == frames) break;
  }
}

}  // namespace host
