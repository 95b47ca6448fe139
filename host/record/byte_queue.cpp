/*
 * Keeps bytes in a ring where head_ is the oldest byte and size_ the count held; the tail is
 * computed from both. A reader takes pieces from Front, then passes Consume what it used.
 */
#include "host/record/byte_queue.h"

#include <algorithm>
#include <cstring>

namespace host {

void ByteQueue::Append(const void* data, size_t size) {
  // Also keeps an unallocated ring from reaching the modulo by zero below.
  if (size == 0) return;
  if (size_ + size > ring_.size()) Grow(size_ + size);
  const auto* bytes = static_cast<const uint8_t*>(data);
  const size_t cap = ring_.size();
  const size_t tail = (head_ + size_) % cap;
  // With cap 8 and tail 7, three bytes split into one at the end and two at the start.
  const size_t first = std::min(size, cap - tail);
  std::memcpy(ring_.data() + tail, bytes, first);
  std::memcpy(ring_.data(), bytes + first, size - first);
  size_ += size;
}

int ByteQueue::Front(iovec pieces[2]) const {
  if (size_ == 0) return 0;
  const size_t first = std::min(size_, ring_.size() - head_);
  pieces[0] = {const_cast<uint8_t*>(ring_.data() + head_), first};
  if (first == size_) return 1;
  pieces[1] = {const_cast<uint8_t*>(ring_.data()), size_ - first};
  return 2;
}

void ByteQueue::Consume(size_t size) {
  size = std::min(size, size_);
  size_ -= size;
  // Restarting at 0 when empty avoids needless wrapping.
  head_ = size_ == 0 ? 0 : (head_ + size) % ring_.size();
}

void ByteQueue::Clear() {
  head_ = size_ = 0;
  std::vector<uint8_t>().swap(ring_);
}

void ByteQueue::Grow(size_t at_least) {
  std::vector<uint8_t> bigger(std::max(at_least, 2 * ring_.size()));
  iovec pieces[2];
  size_t at = 0;
  for (int i = 0, n = Front(pieces); i < n; ++i) {
    std::memcpy(bigger.data() + at, pieces[i].iov_base, pieces[i].iov_len);
    at += pieces[i].iov_len;
  }
  ring_.swap(bigger);
  // Reset only now, because Front needed the old head_.
  head_ = 0;
}

}  // namespace host
