#include "host/record/byte_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace host {
namespace {

// What the front holds, pieces joined.
std::vector<uint8_t> FrontBytes(const ByteQueue& q) {
  iovec pieces[2];
  std::vector<uint8_t> bytes;
  for (int i = 0, n = q.Front(pieces); i < n; ++i) {
    const auto* p = static_cast<const uint8_t*>(pieces[i].iov_base);
    bytes.insert(bytes.end(), p, p + pieces[i].iov_len);
  }
  return bytes;
}

// Bytes come out in the order they went in, across the ring's wrap and its
// growth while it wraps, however they are appended and taken.
TEST(ByteQueue, KeepsTheOrderAcrossWrapsAndGrowth) {
  ByteQueue q;
  q.Append(nullptr, 0);  // nothing, before the ring has any room
  std::deque<uint8_t> model;
  std::mt19937 random(7);
  uint8_t next = 0;
  for (int step = 0; step < 2000; ++step) {
    // Appends a little larger than takes on average: the ring wraps often
    // and grows now and then with its content wrapped.
    std::vector<uint8_t> in(random() % 700);
    for (auto& b : in) b = next++;
    q.Append(in.data(), in.size());
    model.insert(model.end(), in.begin(), in.end());
    const size_t take = std::min<size_t>(random() % 650, model.size());
    ASSERT_EQ(FrontBytes(q), std::vector<uint8_t>(model.begin(), model.end())) << "step " << step;
    q.Consume(take);
    model.erase(model.begin(), model.begin() + static_cast<ptrdiff_t>(take));
    ASSERT_EQ(q.Size(), model.size());
  }
  q.Consume(q.Size());
  iovec pieces[2];
  EXPECT_EQ(q.Front(pieces), 0);
  q.Append("ab", 2);
  q.Clear();
  EXPECT_EQ(q.Size(), 0u);
  EXPECT_EQ(q.Front(pieces), 0);
}

}  // namespace
}  // namespace host
