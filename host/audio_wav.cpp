/*
 * Streams 16-bit stereo samples to disk behind a header that is written twice. Open puts down a
 * header for zero frames, Write appends samples and counts them, and Close rewrites the header
 * from that count. A failed write is only remembered, so the caller learns of it from Close.
 */
#include "host/audio_wav.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "host/standard_streams.h"

namespace host {

namespace {

constexpr uint32_t kHeaderBytes = 44;
constexpr uint16_t kChannels = 2;
constexpr uint16_t kBitsPerSample = 16;
constexpr uint32_t kFrameBytes = kChannels * kBitsPerSample / 8;
// Sound arrives a millisecond or so at a time; a large stdio buffer keeps
// the number of writes to the file small.
constexpr size_t kFileBufferBytes = 1u << 18;

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// A failure here goes unreported; call Close first to learn the outcome.
WavWriter::~WavWriter() { Close(); }

bool WavWriter::Open(const std::string& path, uint32_t rate, std::string* error) {
  // Ends any earlier file while its stdio buffer is still intact, before the resize below.
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    if (error) *error = "cannot write " + PrintableName(path) + ": " + std::strerror(errno);
    return false;
  }
  buffer_.resize(kFileBufferBytes);
  std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
  path_ = path;
  rate_ = rate;
  frames_ = 0;
  failed_ = false;
  if (!WriteHeader()) {
    if (error) *error = "cannot write " + PrintableName(path) + ": " + std::strerror(errno);
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  return true;
}

bool WavWriter::WriteHeader() {
  // The data size saturates at what the 32-bit RIFF sizes can hold.
  const uint64_t max_data = std::numeric_limits<uint32_t>::max() - (kHeaderBytes - 8);
  // Capped so that the RIFF size below, data + 36, is at most 4294967295 and cannot wrap. 1000
  // frames give 4000 here and 4036 there.
  const uint32_t data = static_cast<uint32_t>(std::min<uint64_t>(frames_ * kFrameBytes, max_data));
  std::array<uint8_t, kHeaderBytes> h{};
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
  // Leaves the position at byte 44, where the first samples go after Open.
  return std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h.data(), 1, h.size(), file_) == h.size();
}

void WavWriter::Write(const int16_t* stereo, size_t frames) {
  if (!file_ || frames == 0) return;
  const size_t samples = frames * kChannels;
  size_t written;
  // WAV samples are little-endian, so such hosts write the caller's memory as it stands.
  if constexpr (std::endian::native == std::endian::little) {
    written = std::fwrite(stereo, sizeof(int16_t), samples, file_);
  } else {
    std::vector<uint8_t> bytes(samples * 2);
    for (size_t i = 0; i < samples; ++i) Put16(&bytes[2 * i], static_cast<uint16_t>(stereo[i]));
    written = std::fwrite(bytes.data(), 2, samples, file_);
  }
  if (written != samples) failed_ = true;
  frames_ += written / kChannels;
}

bool WavWriter::Close(std::string* error) {
  if (!file_) return true;
  // After a failed write the header keeps the zero sizes from Open.
  bool ok = !failed_ && WriteHeader();
  // fclose flushes what is still buffered, so a full disk may show only here.
  if (std::fclose(file_) != 0) ok = false;
  file_ = nullptr;
  if (!ok && error) *error = "error writing " + PrintableName(path_);
  return ok;
}

}  // namespace host
