// The card's inner loop: one voice's samples, interpolated, scaled and added
// to the mix, for a run of frames without a bound or a ramp step.
#pragma once
#include <cstdint>

namespace platform {

constexpr uint32_t kGf1AddressMask = (1u << 20) - 1;  // voice fetches wrap at 1 MiB

// How the 8-bit loop runs: the widest the processor has, or the scalar
// loop alone (the reference the others must equal, bit for bit).
enum class Gf1PlayPath { kBest, kScalar, kSse2, kAvx2 };

// Whether the processor runs `path` (kBest and kScalar always).
bool Gf1PlayPathAvailable(Gf1PlayPath path);

// A voice's run: from the 20.9 position `position`, stepping by `step` (down
// when `backward`); 16-bit samples (`words`) are addressed as the card's
// 16-bit data translation does.
struct Gf1Run {
  uint32_t position = 0;
  uint32_t step = 0;
  bool words = false;
  bool backward = false;
};

// Plays `frames` frames of the run, each frame the interpolated sample
// times `left` and `right` added to out[2i] and out[2i + 1]. Returns the
// position after the run (wrapped as a uint32_t). Every path gives the same
// floats: each frame's products and sums are the scalar loop's, in its
// order.
uint32_t Gf1PlayRun(const uint8_t* memory, const Gf1Run& run, float* out, int frames, float left, float right,
                    Gf1PlayPath path = Gf1PlayPath::kBest);

}  // namespace platform
