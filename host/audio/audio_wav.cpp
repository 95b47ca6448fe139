#include "host/audio/audio_wav.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace host {

namespace {

constexpr uint32_t kHeaderBytes = 44;
constexpr uint16_t kChannels = 2;
constexpr uint16_t kBitsPerSample = 16;
constexpr uint32_t kFrameBytes = kChannels * kBitsPerSample / 8;
// Sound arrives a millisecond or so at a time; a large buffer keeps the
// number of writes to the file small.
constexpr size_t kFileBufferBytes = 1u << 18;
// The RIFF size counts the file less its first 8 bytes.
constexpr uint64_t kMaxDataBytes = std::numeric_limits<uint32_t>::max() - (kHeaderBytes - 8);

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

uint64_t WavMaxFrames() { return kMaxDataBytes / kFrameBytes; }

WavWriter::~WavWriter() { Discard(); }

bool WavWriter::Open(const std::string& path, uint32_t rate, std::string* error) {
  Discard();
  const bool opened = file_.Open(path, error);
  Settle();
  if (!opened) return false;
  Start(rate);
  return true;
}

bool WavWriter::OpenDescriptor(int fd, const std::string& name, uint32_t rate, std::string* error) {
  Discard();
  const bool opened = file_.OpenDescriptor(fd, name, error);
  Settle();
  if (!opened) return false;
  Start(rate);
  return true;
}

void WavWriter::Start(uint32_t rate) {
  rate_ = rate;
  frames_ = 0;
  streamed_ = !file_.Seekable();
  buffer_ = Header(streamed_);
  buffer_.reserve(kFileBufferBytes);
}

std::vector<uint8_t> WavWriter::Header(bool streamed) const {
  const uint32_t data = streamed ? std::numeric_limits<uint32_t>::max() - (kHeaderBytes - 8)
                                 : static_cast<uint32_t>(frames_ * kFrameBytes);
  std::vector<uint8_t> h(kHeaderBytes);
  std::memcpy(&h[0], "RIFF", 4);
  Put32(&h[4], data + kHeaderBytes - 8);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  Put32(&h[16], 16);  // fmt chunk size
  Put16(&h[20], 1);   // PCM
  Put16(&h[22], kChannels);
  Put32(&h[24], rate_);
  Put32(&h[28], rate_ * kFrameBytes);
  Put16(&h[32], static_cast<uint16_t>(kFrameBytes));
  Put16(&h[34], kBitsPerSample);
  std::memcpy(&h[36], "data", 4);
  Put32(&h[40], data);
  return h;
}

bool WavWriter::Flush() {
  bool ok = file_.Write(buffer_.data(), buffer_.size());
  buffer_.clear();
  if (!ok) Settle();
  return ok;
}

void WavWriter::Write(const int16_t* stereo, size_t frames) {
  if (!file_.IsOpen() || file_.Failed() || frames == 0) return;
  if (frames > WavMaxFrames() - frames_) {
    file_.Fail("more sound than a WAV file holds (4 GiB)");
    Settle();
    return;
  }
  frames_ += frames;
  // The buffer is written when it holds exactly kFileBufferBytes, so that
  // every write but the last fills whole pages at a multiple of its size
  // into the file: the kernel then takes the sound in large folios, for less
  // processor time than pages half-filled at the ends of each write.
  size_t samples = frames * kChannels;
  while (samples > 0) {
    const size_t n = std::min(samples, (kFileBufferBytes - buffer_.size()) / 2);
    if constexpr (std::endian::native == std::endian::little) {
      // Appended as they are: no zeros written first, as a resize would.
      const auto* bytes = reinterpret_cast<const uint8_t*>(stereo);
      buffer_.insert(buffer_.end(), bytes, bytes + n * 2);
    } else {
      const size_t at = buffer_.size();
      buffer_.resize(at + n * 2);
      for (size_t i = 0; i < n; ++i) Put16(&buffer_[at + 2 * i], static_cast<uint16_t>(stereo[i]));
    }
    stereo += n;
    samples -= n;
    if (buffer_.size() == kFileBufferBytes && !Flush()) return;
  }
}

bool WavWriter::Finish(std::string* error) {
  if (!file_.IsOpen()) return !file_.Failed() || (error && (*error = file_.Error(), false));
  if (Flush() && !streamed_) {
    std::vector<uint8_t> header = Header(false);
    file_.WriteAt(0, header.data(), header.size());
  }
  buffer_ = {};
  const bool closed = file_.Close(error);
  Settle();
  return closed;
}

bool WavWriter::Commit(std::string* error) { return file_.Commit(error); }

bool WavWriter::Close(std::string* error) {
  if (!file_.IsOpen()) return true;
  return Finish(error) && Commit(error);
}

void WavWriter::Discard() {
  file_.Discard();
  buffer_ = {};
}

}  // namespace host
