// The rate of the sound this machine plays and writes.
#pragma once
#include <cstdint>

namespace host {

constexpr uint32_t kOutputRate = 48000;

}  // namespace host
