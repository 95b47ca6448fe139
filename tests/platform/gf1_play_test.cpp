#include "platform/gf1_play.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace platform {
namespace {

struct RunCase {
  uint32_t address;  // where the run starts (the fraction below is 0x15A)
  uint32_t step;
  bool backward;
  int frames;
};

// Runs across the wrap of memory both ways, by the last 16 bytes, with
// steps below, at and above one byte a frame (and above the 16 bytes that
// eight frames' shuffle can reach), and lengths that leave every tail.
const RunCase kRuns[] = {
    {0x12345, 1, false, 1023},  {0x12345, 300, false, 37},  {0x12345, 511, true, 64},   {0x12345, 512, false, 9},
    {0x12345, 513, true, 31},   {0x12345, 896, false, 100}, {0x12345, 1024, true, 17},  {0x12345, 1100, false, 255},
    {0x12345, 3000, true, 8},   {0x12345, 32767, false, 7}, {0xFFFF0, 700, false, 200}, {0x00008, 700, true, 200},
    {0xFFFEC, 200, false, 150}, {0xFFFFF, 512, false, 3},   {0x00003, 600, true, 41},   {0x54321, 0, false, 19},
    {0x54321, 450, true, 0},
};

TEST(Gf1PlayRun, EveryPathGivesTheScalarLoopsFloatsAndPosition) {
  std::vector<uint8_t> memory(kGf1AddressMask + 1);
  std::mt19937 random(7);
  for (uint8_t& b : memory) b = static_cast<uint8_t>(random());
  std::uniform_real_distribution<float> level(-2.0f, 2.0f);
  for (Gf1PlayPath path : {Gf1PlayPath::kBest, Gf1PlayPath::kSse2, Gf1PlayPath::kAvx2}) {
    if (!Gf1PlayPathAvailable(path)) continue;
    for (bool words : {false, true}) {
      for (const RunCase& c : kRuns) {
        std::vector<float> mix(2 * static_cast<size_t>(c.frames) + 2);
        for (float& f : mix) f = level(random);
        std::vector<float> expected = mix, got = mix;
        const Gf1Run run{.position = c.address << 9 | 0x15A, .step = c.step, .words = words, .backward = c.backward};
        const float left = 0.3f, right = 0.77f;
        const uint32_t want =
            Gf1PlayRun(memory.data(), run, expected.data(), c.frames, left, right, Gf1PlayPath::kScalar);
        const uint32_t end = Gf1PlayRun(memory.data(), run, got.data(), c.frames, left, right, path);
        const std::string what = "path " + std::to_string(static_cast<int>(path)) + (words ? " 16-bit" : " 8-bit") +
                                 ", address " + std::to_string(c.address) + ", step " + std::to_string(c.step) +
                                 (c.backward ? " backward" : "") + ", " + std::to_string(c.frames) + " frames";
        EXPECT_EQ(end, want) << what;
        // Bit for bit: the same floats, not merely close ones.
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0) << what;
      }
    }
  }
}

}  // namespace
}  // namespace platform
