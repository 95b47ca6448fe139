// 16-bit stereo PCM WAV files.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/os/output_file.h"

namespace host {

// The most sound frames a WAV file holds: its 32-bit RIFF sizes count at
// most 4 GiB of data.
uint64_t WavMaxFrames();

// Writes a canonical 44-byte-header WAV file; the sizes in the header are
// filled in when the file is closed. The file is an OutputFile: it takes its
// final name only when closed whole. A pipe gets the sizes of a stream of
// unknown length (0xFFFFFFFF), which cannot be filled in.
class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // False with the reason in *error when the file cannot be created.
  bool Open(const std::string& path, uint32_t rate, std::string* error);
  // To descriptor `fd` (standard output), named `name` in messages; the
  // sizes are filled in when it is a file, else those of a stream.
  bool OpenDescriptor(int fd, const std::string& name, uint32_t rate, std::string* error);
  // Interleaved left/right frames. After a failed write (a full disk, a
  // file size limit, more than a WAV file holds) the rest is dropped and
  // Failed() tells it. Writes may come from another thread than the one
  // that polls Failed(); Error() is settled once Failed() is true.
  void Write(const int16_t* stereo, size_t frames);
  bool Failed() const { return failed_.load(std::memory_order_acquire); }
  const std::string& Error() const { return file_.Error(); }
  // Patches the header, closes and renames the file into place; false with
  // the reason when any write failed (the file is then removed). Closing a
  // writer that is not open does nothing and succeeds.
  bool Close(std::string* error = nullptr);
  // Close in two steps, for a run that names its outputs only once all of
  // them are whole: the header patched and the file closed under its
  // temporary name, then the name.
  bool Finish(std::string* error);
  bool Commit(std::string* error);
  // Closes and removes the file, leaving what was at its name before.
  void Discard();

  bool IsOpen() const { return file_.IsOpen(); }
  uint64_t Frames() const { return frames_; }

 private:
  void Start(uint32_t rate);
  std::vector<uint8_t> Header(bool streamed) const;
  bool Flush();
  // Failed() follows the file's state.
  void Settle() { failed_.store(file_.Failed(), std::memory_order_release); }
  OutputFile file_;
  std::atomic<bool> failed_ = false;
  std::vector<uint8_t> buffer_;
  uint32_t rate_ = 0;
  uint64_t frames_ = 0;
  bool streamed_ = false;  // not seekable: the header stays as it was first written
};

}  // namespace host
