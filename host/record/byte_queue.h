// Bytes waiting for a pipe: appended at the back, taken from the front,
// kept in a ring that grows when full and never moves what it holds
// otherwise.
#pragma once
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class ByteQueue {
 public:
  void Append(const void* data, size_t size);
  // The oldest bytes as one or two pieces (the second where the ring wraps);
  // how many pieces, 0 when empty.
  int Front(iovec pieces[2]) const;
  // Drops `size` bytes (no more than Size()) from the front.
  void Consume(size_t size);
  void Clear();
  size_t Size() const { return size_; }

 private:
  void Grow(size_t at_least);
  std::vector<uint8_t> ring_;
  size_t head_ = 0, size_ = 0;
};

}  // namespace host
