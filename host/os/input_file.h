// A file the program reads as its input (a module), opened once and
// checked to be a file before anything reads it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace host {

// Standard input's content is read whole into memory, up to this size.
inline constexpr size_t kMaxPipedInput = size_t{64} << 20;

struct InputFile {
  // What went wrong: nothing, the open itself (errno in `system_error`),
  // or a file of the wrong kind (what it is in `error`); or a signal that
  // ends the program came while a pipe was read (InterruptRequested()).
  enum class Problem { kNone, kCannotOpen, kNotAFile, kCannotRead, kTooLarge, kInterrupted };
  Problem problem = Problem::kNone;
  int system_error = 0;
  std::string error;  // "a FIFO, not a file", "Permission denied", ...

  // A regular file, positioned at its start, or (from a pipe) its bytes.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, std::fclose};
  std::vector<uint8_t> bytes;
  bool from_memory = false;
  bool empty = false;
  // Its size in bytes (0 when it cannot be told).
  uint64_t Size() const;
  // The `count` bytes at `offset` (empty when the file is shorter),
  // read without moving the file's position.
  std::string BytesAt(long offset, size_t count) const;
};

// Whether `path` names standard input: "-" or /dev/stdin.
bool IsStandardInput(const std::string& path);

// Opens `path` for reading without blocking (a FIFO without a writer does
// not hang the open) and refuses what is not a regular file with content
// of a known size: FIFOs, devices, folders, sockets, and files such as
// those of /proc that have content without a size. Standard input may be a
// pipe: its content is read once, up to kMaxPipedInput.
InputFile OpenInput(const std::string& path);

}  // namespace host
