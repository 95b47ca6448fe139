/*
 * Checks known entries of the tables from BuildTrigTables: 256 steps to a turn, 128 standing for
 * one, and the cosine negated.
 */
#include "render3d/trig_tables.h"

#include <gtest/gtest.h>

namespace render3d {
namespace {

TEST(TrigTables, KnownEntries) {
  const TrigTables t = BuildTrigTables();
  const auto& c = t.CosineTable;
  const auto& s = t.SineTable;
  EXPECT_EQ(c[0], -128);
  EXPECT_EQ(c[64], 0);
  EXPECT_EQ(c[128], 128);
  EXPECT_EQ(c[192], 0);
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[64], 128);
  EXPECT_EQ(s[128], 0);
  EXPECT_EQ(s[192], -128);
  EXPECT_EQ(c[1], -128);
  EXPECT_EQ(s[1], 3);
  // The mask wraps negative indices: c[0] equals s[192], -128.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(c[i], s[(i - 64) & 255]) << i;
}

}  // namespace
}  // namespace render3d
