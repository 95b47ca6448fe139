// The card's output turned into 16-bit stereo at a chosen rate.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/audio/audio_resampler.h"
#include "host/audio/gain_stereo.h"
#include "platform/gf1.h"

namespace host {

// Takes the card's frames (floats at the card's rate, which changes with its
// active-voice count) and delivers 16-bit stereo frames at `out_rate`
// through a band-limited resampler with an exact clock (StereoResampler):
// n seconds of card frames give n seconds of output, to the frame. A level
// of 1.0 is 32768; levels beyond full scale clip. Output is delivered as it
// becomes available (live, it lags the input by under 5 ms, 3 ms from the
// usual 30870 Hz; offline, by blocks of about 30 ms); Flush()
// delivers the rest at the end of a run. When the card's rate changes, the
// sound so far is finished at the old rate and conversion starts afresh.
// The resampler runs at `quality`: 16-bit output loses nothing at
// ResamplerQuality::kSixteenBit, which takes less work; the default keeps the
// sound of the show as it has always been.
//
// Offline, the conversion may run on a thread of its own
// (ConverterThread::kWorker): Frames() then only gathers the card's frames
// into blocks and queues them (a second or two of sound at most,
// after which it waits), and the resampling, the conversion to 16 bits and
// the output run on the worker, in order, with the same output as on the
// caller's thread. Flush() waits until everything queued has been
// delivered; an exception on the worker comes back from the next Frames()
// or Flush().
enum class ConverterThread { kCaller, kWorker };

class AudioConverter : public platform::AudioSink {
 public:
  using Output = std::function<void(const int16_t* stereo, size_t frames)>;

  AudioConverter(uint32_t out_rate, Output out, ResamplerMode mode = ResamplerMode::kLive,
                 ResamplerQuality quality = ResamplerQuality::kTwentyBit,
                 ConverterThread thread = ConverterThread::kCaller);
  ~AudioConverter() override;
  AudioConverter(const AudioConverter&) = delete;
  AudioConverter& operator=(const AudioConverter&) = delete;

  void Frames(const float* stereo, size_t frames, uint32_t rate) override;
  void Flush();
  // A gain and a narrower stereo image (gain_stereo.h) for the frames given
  // from now on, mixed as they are taken in.
  void SetMix(const StereoMix& mix) { mix_ = mix; }

  uint32_t OutRate() const { return out_rate_; }
  // Frames delivered to the output so far.
  uint64_t FramesOut() const { return frames_out_.load(std::memory_order_relaxed); }

 private:
  // Card frames at one rate, on their way to the worker; empty with `flush`
  // set: the end of a run.
  struct Block {
    StereoResampler::Channels frames;
    uint32_t rate = 0;
    bool flush = false;
  };
  void Convert(const float* stereo, size_t frames, uint32_t rate);
  void Convert(const Block& block);
  void Start(uint32_t rate);
  void Finish();
  void Deliver();
  void Queue(Block block);
  void QueueGathered();
  void Work();

  uint32_t out_rate_;
  Output out_;
  ResamplerMode mode_;
  ResamplerQuality quality_;
  std::unique_ptr<StereoResampler> resampler_;
  std::atomic<uint64_t> frames_out_ = 0;
  StereoResampler::Channels resampled_;
  std::vector<int16_t> pcm_;
  StereoMix mix_;
  std::vector<float> mixed_;  // the frames mixed, on the caller's thread

  // The worker's, all under mutex_ but for gathered_ (the caller's).
  Block gathered_;
  std::mutex mutex_;
  std::condition_variable queued_, taken_;
  std::deque<Block> queue_;
  std::vector<StereoResampler::Channels> spare_;  // blocks' storage for reuse
  uint64_t blocks_queued_ = 0, blocks_done_ = 0;
  bool stop_ = false;
  bool worker_waits_ = false, caller_waits_ = false;
  std::exception_ptr failure_;
  std::thread worker_;
};

}  // namespace host
