// The SDL2 audio device, fed in real time from the card's output.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace host {

struct SdlAudio;

// A ring of 16-bit stereo frames between a producer that pushes whenever it
// has sound and a consumer that pulls at its own pace. It never blocks
// either side: when full it drops the oldest frames; when it runs dry the
// consumer gets silence, and it then waits (still silent) until `start`
// frames are buffered again, so that playback resumes with a margin. A
// consumer slightly faster than the producer hears a frame twice now and
// then rather than running dry. The sound goes on the margin behind the
// producer (and what its bursts add), however late the consumer started,
// however it bunched its pulls and whichever clock runs faster: when for a
// whole span of pulls (kTrimPulls) none left the ring holding as little as
// the margin, the oldest frames above it are dropped; when the least a pull
// of the span left is short of the margin by more than an eighth of it, the
// next pulls make up the shortfall, each taking a few frames fewer than it
// gives (Stretch). The first span after playback (re)starts is short, so
// that the margin is there within a second of a start or a seek.
class AudioRing {
 public:
  struct Size {
    size_t capacity_frames = 0;
    size_t start_frames = 0;  // buffered before playback (re)starts
  };
  explicit AudioRing(Size size);
  static constexpr int kTrimPulls = 64;       // 0.7 s of 10.7 ms pulls
  static constexpr int kFirstSpanPulls = 16;  // after playback (re)starts

  void Push(const int16_t* stereo, size_t frames);
  // Fills `frames` frames of `stereo`: buffered sound, then silence.
  void Pull(int16_t* stereo, size_t frames);
  // Drops the buffered sound; playback waits for the margin again.
  void Clear();

  size_t Buffered() const;
  uint64_t Underruns() const;
  uint64_t DroppedFrames() const;
  // Pulls that played a frame twice to keep up with a slow producer.
  uint64_t Adjustments() const;
  // Frames given beyond those taken, to make up the margin.
  uint64_t MadeUpFrames() const;

 private:
  // A pull from the ring as it is, and one that makes up frames owed.
  void Take(int16_t* stereo, size_t frames);
  void Stretch(int16_t* stereo, size_t frames);
  mutable std::mutex mutex_;
  std::vector<int16_t> data_;  // capacity * 2 samples
  size_t capacity_;
  size_t start_;
  size_t read_ = 0;   // frame index of the oldest buffered frame
  size_t count_ = 0;  // buffered frames
  bool playing_ = false;
  int pulls_ = 0;          // of the span, while playing
  int span_ = kTrimPulls;  // its length
  size_t least_ = 0;       // the least left by a pull of the span
  size_t owed_ = 0;        // frames short of the margin, to be made up
  uint64_t underruns_ = 0;
  uint64_t dropped_ = 0;
  uint64_t stretched_ = 0;
  uint64_t made_up_ = 0;
};

// The default audio output. The machine thread pushes the card's sound as
// it renders it; SDL's audio thread pulls it from the ring. The device
// never paces the show: a late producer means silence, an early one drops
// the oldest sound. Latency: a 20 ms start margin plus the device buffer
// (about 10 ms). The ring holds up to 80 ms: a sound server pulls its
// buffers in bunches, which take the ring some 25 ms above its margin and
// back, and what is dropped at the top is sound skipped.
class AudioDevice {
 public:
  AudioDevice() = default;
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  // Opens the device named `name` (empty: the default one) for 16-bit
  // stereo at `rate` (SDL converts to what the hardware takes) and starts
  // playback. False with SDL's error in *error when there is no device; a
  // name the driver does not list is refused with the names it does.
  bool Open(uint32_t rate, std::string* error, const std::string& name = "");
  // Interleaved left/right frames at the rate given to Open. Does nothing
  // while no device is open. Thread-safe against the device.
  void Push(const int16_t* stereo, size_t frames);
  // Stops playback where it is, keeping the ring's sound for the resume.
  void SetPaused(bool paused);
  // Drops the sound pushed and not yet played (the show went elsewhere).
  void Clear();
  void Close();

  bool IsOpen() const { return device_ != 0; }
  // Whether the device went away while open (the sound server ended, the
  // card was unplugged): the sound goes nowhere from then on.
  bool Lost() const;
  // How long after its Push a frame is heard, as far as the player can
  // tell (0 while closed): the ring's start margin, and the device's buffer
  // three times over (SDL's own, and the sound server's, which asks for
  // about two of them ahead). The server's output beyond that (a sound
  // card's, a network's) is its own.
  int64_t LatencyEstimateNs() const;
  uint32_t Rate() const { return rate_; }
  // The ring between Push and the device (null while closed).
  const AudioRing* Ring() const { return ring_.get(); }
  // The times the device's thread has asked for sound, over every opening.
  int64_t Callbacks() const { return callbacks_.load(std::memory_order_relaxed); }
  // What the rings did, over every opening (see AudioRing).
  struct RingCounts {
    uint64_t underruns = 0, dropped_frames = 0, adjustments = 0, made_up_frames = 0;
  };
  RingCounts Counts() const;

 private:
  static void Callback(void* self, uint8_t* stream, int bytes);
  const SdlAudio* sdl_ = nullptr;  // SDL's audio, loaded at the first Open
  uint32_t device_ = 0;
  uint32_t rate_ = 0;
  uint32_t buffer_frames_ = 0;  // the device's buffer, as SDL gave it
  bool subsystem_ = false;
  std::unique_ptr<AudioRing> ring_;
  RingCounts closed_;  // of the rings of the openings before
  std::atomic<int64_t> callbacks_{0};
};

// The names of the output devices SDL's audio driver lists, which Open
// takes; false with the reason when SDL or its driver cannot be had. A
// driver may list none and still play to its default device.
bool ListAudioDevices(std::vector<std::string>* names, std::string* error);

}  // namespace host
