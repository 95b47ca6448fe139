/*
 * Checks the key queue at two levels, the bare buffer and the console of a Machine that reads from
 * it. Keys leave in the order they were pushed, and a key without a character takes two console
 * reads.
 */
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include "platform/machine.h"

namespace {

using platform::Machine;

TEST(Keyboard, FifteenKeysFitAndPeekLeavesThem) {
  platform::KeyboardBuffer kb;
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(kb.Push({static_cast<uint8_t>('a' + i), 0x1E}));
  EXPECT_FALSE(kb.Push({'z', 0x2C}));  // a full buffer drops the new key
  EXPECT_EQ(kb.Peek()->ascii, 'a');
  EXPECT_EQ(kb.Peek()->ascii, 'a');
  EXPECT_EQ(kb.Count(), 15u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(kb.Pop()->ascii, 'a' + i);
  EXPECT_FALSE(kb.Pop().has_value());
}

TEST(Console, KeyWithoutCharacterGivesZeroThenItsScanCode) {
  Machine pc;
  pc.keyboard().Push({0, platform::scan::kUp});
  EXPECT_TRUE(pc.console().KeyPressed());
  EXPECT_EQ(pc.console().ReadKey(), 0);
  // Removed from the BIOS buffer, but still pending in the console.
  EXPECT_FALSE(pc.BiosPeekKey().has_value());
  // Asked twice to show that the question does not use up the scan code held for the second read.
  EXPECT_TRUE(pc.console().KeyPressed());
  EXPECT_TRUE(pc.console().KeyPressed());
  EXPECT_EQ(pc.console().ReadKey(), platform::scan::kUp);
  EXPECT_FALSE(pc.console().KeyPressed());
  pc.keyboard().Push({'y', platform::scan::kY});
  EXPECT_EQ(pc.console().ReadKey(), 'y');
}

}  // namespace
