#include "host/audio/audio_device.h"

#include <algorithm>
#include <cstring>

#include "host/audio/sdl_audio.h"

namespace host {

// ---------------------------------------------------------------- ring

AudioRing::AudioRing(Size size)
    : data_(std::max<size_t>(size.capacity_frames, 1) * 2),
      capacity_(std::max<size_t>(size.capacity_frames, 1)),
      start_(std::min(size.start_frames, capacity_)) {}

void AudioRing::Push(const int16_t* stereo, size_t frames) {
  if (frames == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (frames > capacity_) {  // only the newest part can be kept
    dropped_ += frames - capacity_;
    stereo += 2 * (frames - capacity_);
    frames = capacity_;
  }
  if (count_ + frames > capacity_) {  // make room: the oldest frames go
    size_t drop = count_ + frames - capacity_;
    read_ = (read_ + drop) % capacity_;
    count_ -= drop;
    dropped_ += drop;
  }
  size_t write = (read_ + count_) % capacity_;
  size_t first = std::min(frames, capacity_ - write);
  std::memcpy(&data_[2 * write], stereo, first * 2 * sizeof(int16_t));
  std::memcpy(&data_[0], stereo + 2 * first, (frames - first) * 2 * sizeof(int16_t));
  count_ += frames;
}

void AudioRing::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  read_ = count_ = 0;
  playing_ = false;
  pulls_ = 0;
  owed_ = 0;
}

void AudioRing::Pull(int16_t* stereo, size_t frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!playing_ && count_ >= std::max<size_t>(start_, 1)) {
    playing_ = true;
    span_ = kFirstSpanPulls;
    owed_ = 0;
  }
  if (playing_ && owed_ > 0 && frames >= 64 && count_ >= frames) {
    Stretch(stereo, frames);
  } else {
    Take(stereo, frames);
  }
  if (!playing_) {
    pulls_ = 0;
    return;
  }
  // The span's end: the ring brought back to the margin, from above at once
  // (a backlog dropped), from below by the frames owed.
  least_ = pulls_ <= 0 ? count_ : std::min(least_, count_);
  if (++pulls_ < span_) return;
  pulls_ = 0;
  span_ = kTrimPulls;
  if (owed_ == 0 && least_ + start_ / 8 < start_) owed_ = start_ - least_;
  if (least_ <= start_) return;
  const size_t drop = least_ - start_;
  read_ = (read_ + drop) % capacity_;
  count_ -= drop;
  dropped_ += drop;
}

// `frames` made of fewer from the ring (a 32nd fewer at most), each taken
// by the nearest in time: the sound slowed by as much for a pull, too
// little to hear, and the ring the fuller by what it keeps.
void AudioRing::Stretch(int16_t* stereo, size_t frames) {
  const size_t keep = std::min(owed_, frames / 32);
  const size_t take = frames - keep;
  for (size_t i = 0; i < frames; ++i) {
    const size_t from = (read_ + i * take / frames) % capacity_;
    stereo[2 * i] = data_[2 * from];
    stereo[2 * i + 1] = data_[2 * from + 1];
  }
  read_ = (read_ + take) % capacity_;
  count_ -= take;
  owed_ -= keep;
  made_up_ += keep;
  if (owed_ == 0) pulls_ = -1;  // the span begins anew from the next pull, with the margin made up
}

void AudioRing::Take(int16_t* stereo, size_t frames) {
  // The device's clock and the machine's never run at exactly the same
  // rate. A device that runs faster would empty the ring and leave a gap of
  // a whole start margin; so when a pull would leave less than a quarter of
  // the margin, it plays one frame twice instead (0.2 % at 10 ms pulls). A
  // device that runs slower fills the ring, and Push drops single frames.
  size_t take = playing_ ? std::min(frames, count_) : 0;
  bool repeat_last = false;
  if (playing_ && frames >= 64 && count_ >= frames && count_ - frames < start_ / 4) {
    take = frames - 1;
    repeat_last = true;
    ++stretched_;
  }
  size_t first = std::min(take, capacity_ - read_);
  std::memcpy(stereo, &data_[2 * read_], first * 2 * sizeof(int16_t));
  std::memcpy(stereo + 2 * first, &data_[0], (take - first) * 2 * sizeof(int16_t));
  read_ = (read_ + take) % capacity_;
  count_ -= take;
  if (repeat_last) {
    std::memcpy(stereo + 2 * take, stereo + 2 * (take - 1), 2 * sizeof(int16_t));
    take = frames;
  }
  if (take < frames) {
    std::memset(stereo + 2 * take, 0, (frames - take) * 2 * sizeof(int16_t));
    if (playing_) {
      ++underruns_;
      playing_ = false;
    }
  }
}

uint64_t AudioRing::MadeUpFrames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return made_up_;
}

uint64_t AudioRing::Adjustments() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stretched_;
}

size_t AudioRing::Buffered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

uint64_t AudioRing::Underruns() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return underruns_;
}

uint64_t AudioRing::DroppedFrames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

// ---------------------------------------------------------------- device

namespace {
constexpr uint32_t kStartMs = 20;
constexpr uint32_t kCapacityMs = 80;
}  // namespace

AudioDevice::~AudioDevice() { Close(); }

namespace {

// The names of the devices of SDL's audio, whose subsystem is up; empty
// when the driver lists none.
std::vector<std::string> DeviceNames(const SdlAudio& sdl) {
  std::vector<std::string> names;
  const int count = sdl.get_num_audio_devices(0);
  for (int i = 0; i < count; ++i)
    if (const char* name = sdl.get_audio_device_name(i, 0)) names.emplace_back(name);
  return names;
}

}  // namespace

bool ListAudioDevices(std::vector<std::string>* names, std::string* error) {
  const SdlAudio* sdl = LoadSdlAudio(error);
  if (!sdl) return false;
  if (sdl->init_subsystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = sdl->get_error();
    return false;
  }
  *names = DeviceNames(*sdl);
  sdl->quit_subsystem(SDL_INIT_AUDIO);
  return true;
}

bool AudioDevice::Open(uint32_t rate, std::string* error, const std::string& name) {
  Close();
  const SdlAudio* sdl = LoadSdlAudio(error);
  if (!sdl) return false;
  sdl_ = sdl;
  if (sdl->init_subsystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = sdl->get_error();
    return false;
  }
  subsystem_ = true;
  if (!name.empty()) {
    const std::vector<std::string> names = DeviceNames(*sdl);
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      if (error) {
        *error = "no device named '" + name + "'; ";
        if (names.empty()) *error += "the driver names none";
        for (size_t i = 0; i < names.size(); ++i) *error += (i ? ", '" : "it names '") + names[i] + "'";
      }
      Close();
      return false;
    }
  }
  // A device buffer of about 10 ms, a power of two as SDL prefers.
  uint16_t samples = 64;
  while (samples < 4096 && samples * 100u < rate) samples = static_cast<uint16_t>(samples * 2);
  ring_ = std::make_unique<AudioRing>(AudioRing::Size{.capacity_frames = static_cast<size_t>(rate) * kCapacityMs / 1000,
                                                      .start_frames = static_cast<size_t>(rate) * kStartMs / 1000});
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(rate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = samples;
  want.callback = &AudioDevice::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = sdl->open_audio_device(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
  if (device_ == 0) {
    if (error) *error = sdl->get_error();
    Close();
    return false;
  }
  rate_ = rate;
  buffer_frames_ = have.samples != 0 ? have.samples : samples;
  sdl->pause_audio_device(device_, 0);
  return true;
}

bool AudioDevice::Lost() const { return device_ != 0 && sdl_->get_audio_device_status(device_) == SDL_AUDIO_STOPPED; }

void AudioDevice::Push(const int16_t* stereo, size_t frames) {
  if (device_ != 0) ring_->Push(stereo, frames);
}

void AudioDevice::SetPaused(bool paused) {
  if (device_ != 0) sdl_->pause_audio_device(device_, paused ? 1 : 0);
}

void AudioDevice::Clear() {
  if (ring_) ring_->Clear();
}

void AudioDevice::Close() {
  if (device_ != 0) {
    sdl_->close_audio_device(device_);  // waits for the callback to return
    device_ = 0;
  }
  if (subsystem_) {
    sdl_->quit_subsystem(SDL_INIT_AUDIO);
    subsystem_ = false;
  }
  if (ring_) closed_ = Counts();
  ring_.reset();
  rate_ = 0;
  buffer_frames_ = 0;
}

int64_t AudioDevice::LatencyEstimateNs() const {
  if (device_ == 0 || rate_ == 0) return 0;
  return static_cast<int64_t>(kStartMs) * 1'000'000 + 3 * int64_t{buffer_frames_} * 1'000'000'000 / rate_;
}

AudioDevice::RingCounts AudioDevice::Counts() const {
  RingCounts c = closed_;
  if (ring_) {
    c.underruns += ring_->Underruns();
    c.dropped_frames += ring_->DroppedFrames();
    c.adjustments += ring_->Adjustments();
    c.made_up_frames += ring_->MadeUpFrames();
  }
  return c;
}

void AudioDevice::Callback(void* self, uint8_t* stream, int bytes) {
  auto* device = static_cast<AudioDevice*>(self);
  device->callbacks_.fetch_add(1, std::memory_order_relaxed);
  device->ring_->Pull(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(bytes) / (2 * sizeof(int16_t)));
}

}  // namespace host
