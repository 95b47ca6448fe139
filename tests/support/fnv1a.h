// 64-bit FNV-1a over bytes: the digest the tests keep of frames and sound.
// It is written out here, apart from the code under test, so that a stored
// digest moves only when what it covers does.
#pragma once
#include <cstddef>
#include <cstdint>

namespace orbtest {

struct Fnv1a {
  static constexpr uint64_t kOffsetBasis = 0xcbf29ce484222325ull;
  static constexpr uint64_t kPrime = 0x100000001b3ull;

  uint64_t value = kOffsetBasis;

  // Mixes in n bytes, in memory order (a value's bytes as the host stores it).
  void Mix(const void* data, size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) value = (value ^ bytes[i]) * kPrime;
  }
};

}  // namespace orbtest
