// 16-bit stereo PCM WAV files.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace host {

// Writes a canonical 44-byte-header WAV file; the sizes in the header are
// filled in when the file is closed.
class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // False with the reason in *error when the file cannot be created.
  bool Open(const std::string& path, uint32_t rate, std::string* error);
  // Interleaved left/right frames.
  void Write(const int16_t* stereo, size_t frames);
  // Patches the header and closes; false with the reason when any write
  // failed. Closing a writer that is not open does nothing and succeeds.
  bool Close(std::string* error = nullptr);

  bool IsOpen() const { return file_ != nullptr; }
  uint64_t Frames() const { return frames_; }

 private:
  bool WriteHeader();
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;  // the file's stdio buffer, which outlives it
  std::string path_;
  uint32_t rate_ = 0;
  uint64_t frames_ = 0;
  bool failed_ = false;
};

}  // namespace host
