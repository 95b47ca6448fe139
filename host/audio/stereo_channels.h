// Stereo float frames held as one array for each channel.
#pragma once
#include <cstddef>
#include <vector>

namespace host {

// The arrays are sized for the most frames held yet, `frames` of them in use.
struct StereoChannels {
  std::vector<float> left, right;
  size_t frames = 0;
  // Room for n frames at least (growing by half again or more).
  void Reserve(size_t n) {
    if (n <= left.size()) return;
    if (n < left.size() + left.size() / 2) n = left.size() + left.size() / 2;
    left.resize(n);
    right.resize(n);
  }
  // Interleaved frames (left, right, left, ...) added after those held.
  void Append(const float* stereo, size_t n) {
    Reserve(frames + n);
    float* __restrict l = left.data() + frames;
    float* __restrict r = right.data() + frames;
    for (size_t i = 0; i < n; ++i) {
      l[i] = stereo[2 * i];
      r[i] = stereo[2 * i + 1];
    }
    frames += n;
  }
};

}  // namespace host
