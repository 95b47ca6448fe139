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

// Plays `frames` frames from 20.9 position `pos`, stepping by `step` (down
// when `backward`), each frame the interpolated sample times `left` and
// `right` added to out[2i] and out[2i + 1]; 16-bit samples (`words`) are
// addressed as the card's 16-bit data translation does. Returns the
// position after the run (wrapped as a uint32_t). Every path gives the same
// floats: each frame's products and sums are the scalar loop's, in its
// order.
uint32_t Gf1PlayRun(const uint8_t* memory, bool words, bool backward, uint32_t pos, uint32_t step, float* out,
                    int frames, float left, float right, Gf1PlayPath path = Gf1PlayPath::kBest);

}  // namespace platform
