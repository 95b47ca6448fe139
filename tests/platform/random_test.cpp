/*
 * Checks that a draw first advances the state, then scales it: 1 * 245 / 2^32 gives 0.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/dos.h"

namespace {

TEST(Random, FollowsTheRunTimeLibraryRule) {
  platform::Random r;
  // state 1, then 134775814: floor(state * n / 2^32)
  EXPECT_EQ(r.Next(245), 0);
  EXPECT_EQ(r.State(), 1u);
  EXPECT_EQ(r.Next(65535), static_cast<uint16_t>((uint64_t{134775814} * 65535) >> 32));
}

}  // namespace
