#include "host/audio/audio_converter.h"

#include <algorithm>
#include <system_error>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {

namespace {

// Adding and taking away 1.5 * 2^23 leaves a float of magnitude below 2^22
// rounded to a whole number, to nearest with ties to even, as lrint does in
// the default rounding mode; unlike a call to lrint it vectorises (this file
// is built with -fno-trapping-math for the clamping to vectorise too).
constexpr float kRoundingBias = 12582912.0f;

int16_t ToPcm(float level) {
  const float v = std::min(std::max(level * 32768.0f, -32768.0f), 32767.0f);
  return static_cast<int16_t>(static_cast<int32_t>((v + kRoundingBias) - kRoundingBias));
}

// The two channels' levels to interleaved PCM, as ToPcm does each: four
// frames at a time where SSE2 is there (the same clamping, then rounding to
// nearest with ties to even, which is what the conversion instruction does
// in the default rounding mode; values are clamped first, so the saturating
// pack never saturates).
void ToPcm(const float* __restrict left, const float* __restrict right, size_t frames, int16_t* __restrict pcm) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(32768.0f), low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
  auto convert = [&](const float* p) {
    // max(low, v) and min(high, v) keep std::max(v, low) and std::min(v, high)'s order.
    const __m128 v = _mm_min_ps(high, _mm_max_ps(low, _mm_mul_ps(_mm_loadu_ps(p), scale)));
    return _mm_cvtps_epi32(v);
  };
  for (; i + 4 <= frames; i += 4) {
    const __m128i l = convert(left + i), r = convert(right + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + 2 * i),
                     _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r)));
  }
#endif
  for (; i < frames; ++i) {
    pcm[2 * i] = ToPcm(left[i]);
    pcm[2 * i + 1] = ToPcm(right[i]);
  }
}

// The worker takes the card's frames in blocks of this many (about 265 ms at
// the usual 30870 Hz); at most kQueuedBlocks of them wait for it (1.6 s,
// under 600 KiB). Blocks this long make the threads wake each other a
// quarter as often as blocks of 2048 frames, for less processor time.
constexpr size_t kBlockFrames = 8192;
constexpr size_t kQueuedBlocks = 6;
constexpr size_t kWakeBlocks = 3;

// The card's frames into one array for each channel, mixed.
void Split(const float* __restrict stereo, size_t frames, const StereoMix& mix, float* __restrict left,
           float* __restrict right) {
  if (!mix.active) {
    for (size_t i = 0; i < frames; ++i) {
      left[i] = stereo[2 * i];
      right[i] = stereo[2 * i + 1];
    }
    return;
  }
  for (size_t i = 0; i < frames; ++i) {
    const MixedFrame f = MixFrame(&stereo[2 * i], mix);
    left[i] = f.left;
    right[i] = f.right;
  }
}

}  // namespace

AudioConverter::AudioConverter(uint32_t out_rate, Output out, ResamplerMode mode, ResamplerQuality quality,
                               ConverterThread thread)
    : out_rate_(out_rate), out_(std::move(out)), mode_(mode), quality_(quality) {
  if (thread != ConverterThread::kWorker) return;
  // Without a thread to be had (no memory for its stack), the conversion
  // runs on the caller's, with the same output.
  try {
    worker_ = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
  }
}

AudioConverter::~AudioConverter() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    queue_.clear();
  }
  queued_.notify_one();
  worker_.join();
}

void AudioConverter::Frames(const float* stereo, size_t frames, uint32_t rate) {
  if (frames == 0 || rate == 0) return;
  if (!worker_.joinable()) {
    if (mix_.active) {
      mixed_.resize(2 * frames);
      MixFrames(stereo, frames, mix_, mixed_.data());
      stereo = mixed_.data();
    }
    Convert(stereo, frames, rate);
    return;
  }
  if (gathered_.rate != rate) {
    QueueGathered();
    gathered_.rate = rate;
  }
  StereoResampler::Channels& g = gathered_.frames;
  g.Reserve(g.frames + frames);
  Split(stereo, frames, mix_, g.left.data() + g.frames, g.right.data() + g.frames);
  g.frames += frames;
  if (g.frames >= kBlockFrames) QueueGathered();
}

void AudioConverter::Flush() {
  if (!worker_.joinable()) {
    Finish();
    return;
  }
  QueueGathered();
  Queue(Block{.flush = true});
  std::unique_lock lock(mutex_);
  caller_waits_ = true;
  taken_.wait(lock, [this] { return blocks_done_ == blocks_queued_; });
  caller_waits_ = false;
  std::exception_ptr failure = std::exchange(failure_, nullptr);
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

void AudioConverter::Start(uint32_t rate) {
  if (resampler_ && resampler_->InRate() == rate) return;
  Finish();
  resampler_ = std::make_unique<StereoResampler>(rate, out_rate_, mode_, quality_);
}

void AudioConverter::Convert(const float* stereo, size_t frames, uint32_t rate) {
  Start(rate);
  resampler_->Put(stereo, frames, &resampled_);
  Deliver();
}

void AudioConverter::Convert(const Block& block) {
  Start(block.rate);
  resampler_->Put(block.frames.left.data(), block.frames.right.data(), block.frames.frames, &resampled_);
  Deliver();
}

void AudioConverter::Finish() {
  if (!resampler_) return;
  resampler_->Finish(&resampled_);
  Deliver();
}

void AudioConverter::QueueGathered() {
  if (gathered_.frames.frames == 0) return;
  const uint32_t rate = gathered_.rate;
  Queue(std::move(gathered_));
  gathered_ = Block{.rate = rate};
  std::lock_guard lock(mutex_);
  if (!spare_.empty()) {
    gathered_.frames = std::move(spare_.back());
    spare_.pop_back();
  }
  gathered_.frames.frames = 0;
  gathered_.frames.Reserve(kBlockFrames + kBlockFrames / 2);
}

// The two threads wake each other only every few blocks: the worker when
// kWakeBlocks wait (or the end of a run), the caller, held by a full queue,
// when no more than kWakeBlocks are left.
void AudioConverter::Queue(Block block) {
  std::unique_lock lock(mutex_);
  if (queue_.size() >= kQueuedBlocks) {
    caller_waits_ = true;
    taken_.wait(lock, [this] { return queue_.size() <= kWakeBlocks; });
    caller_waits_ = false;
  }
  const bool flush = block.flush;
  queue_.push_back(std::move(block));
  ++blocks_queued_;
  const bool wake = worker_waits_ && (flush || queue_.size() >= kWakeBlocks);
  std::exception_ptr failure = std::exchange(failure_, nullptr);
  lock.unlock();
  if (wake) queued_.notify_one();
  if (failure) std::rethrow_exception(failure);
}

void AudioConverter::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    worker_waits_ = true;
    queued_.wait(lock,
                 [this] { return stop_ || queue_.size() >= kWakeBlocks || (!queue_.empty() && queue_.back().flush); });
    worker_waits_ = false;
    while (!stop_ && !queue_.empty()) {
      Block block = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      std::exception_ptr failure;
      try {
        if (block.flush)
          Finish();
        else
          Convert(block);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      if (failure && !failure_) failure_ = failure;
      if (!block.frames.left.empty()) spare_.push_back(std::move(block.frames));
      ++blocks_done_;
      if (caller_waits_ && (queue_.size() <= kWakeBlocks || blocks_done_ == blocks_queued_)) taken_.notify_one();
    }
    if (stop_) return;
  }
}

void AudioConverter::Deliver() {
  const size_t frames = resampled_.frames;
  if (frames == 0) return;
  pcm_.resize(2 * frames);
  ToPcm(resampled_.left.data(), resampled_.right.data(), frames, pcm_.data());
  resampled_.frames = 0;
  frames_out_ += frames;
  if (out_) out_(pcm_.data(), frames);
}

}  // namespace host
