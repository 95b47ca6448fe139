// The rate the programs' sound goes out at: to the audio device, into a
// WAV file and into a recording's sound track (modplay's --rate chooses
// another).
#pragma once
#include <cstdint>

namespace host {

constexpr uint32_t kOutputRate = 48000;

}  // namespace host
