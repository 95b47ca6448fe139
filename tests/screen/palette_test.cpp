/*
 * Checks colour access, palette transfers and fades against the emulated DAC. Tests compare the
 * DAC's contents with the expected components, and count port writes and retraces to pin down how
 * a transfer or fade proceeds. A fade is expected to wait for one retrace and send one index write
 * per frame, so both counts give its length. The port observer is installed after a test's
 * preparing writes, which keeps those out of the counts.
 */
#include "screen/palette.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/machine.h"

namespace {

class PaletteTest : public ::testing::Test {
 protected:
  PaletteTest() {
    screen::InitScreenUnit(s_);
    screen::EnterGraphicsMode(s_);
  }
  int64_t Retraces() { return pc_.vga().RetracesEndedSinceGraphics(pc_.Now()); }
  // Records every write to the DAC ports from now on.
  void WatchDacWrites() {
    pc_.Ports().SetObserver([this](const platform::PortAccess& a) {
      if (a.kind == platform::PortAccess::Out8 &&
          (a.port == platform::kDacWriteIndexPort || a.port == platform::kDacDataPort))
        writes_.push_back(a);
    });
  }
  // A transfer sends the start index once and then its data bytes, so this counts transfers, which
  // for a fade are its frames.
  int IndexWrites() const {
    int n = 0;
    for (const auto& a : writes_) n += a.port == platform::kDacWriteIndexPort;
    return n;
  }
  const uint8_t* Dac() { return pc_.vga().Dac().data(); }

  platform::Machine pc_;
  screen::Screen s_{pc_};
  std::vector<platform::PortAccess> writes_;
};

TEST_F(PaletteTest, SetAndGetColourGoThroughTheDac) {
  screen::SetColour(s_, 200, 1, 2, 63);
  // An entry takes three bytes in the order red, green, blue, so entry 200 starts at byte 600.
  EXPECT_EQ(Dac()[600], 1);
  EXPECT_EQ(Dac()[601], 2);
  EXPECT_EQ(Dac()[602], 63);
  uint8_t r = 0, g = 0, b = 0;
  screen::GetColour(s_, 200, r, g, b);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(g, 2);
  EXPECT_EQ(b, 63);
}

TEST_F(PaletteTest, SetPaletteRangeWritesOneIndexThenTheTriplets) {
  screen::Palette table;
  // The modulo keeps components within 0..63, the range of the DAC's six bits.
  for (int i = 0; i < 768; ++i) table[i] = static_cast<uint8_t>((i * 7) % 64);
  WatchDacWrites();
  screen::SetPaletteRange(s_, 256, 0, table.data());
  // One index write and 256 * 3 = 768 data bytes.
  ASSERT_EQ(writes_.size(), 769u);
  EXPECT_EQ(writes_[0], (platform::PortAccess{platform::PortAccess::Out8, platform::kDacWriteIndexPort, 0}));
  for (int i = 0; i < 768; ++i) EXPECT_EQ(Dac()[i], table[i]) << i;

  screen::Palette back;
  screen::ReadPalette(s_, back.data());
  EXPECT_EQ(back, table);

  // A partial range starts at its first entry and leaves the others alone.
  const uint8_t three[9] = {9, 9, 9, 8, 8, 8, 7, 7, 7};
  // Three entries from 254 on are 254, 255 and, after the wrap, 0.
  screen::SetPaletteRange(s_, 3, 254, three);
  EXPECT_EQ(Dac()[254 * 3], 9);
  EXPECT_EQ(Dac()[255 * 3 + 2], 8);
  EXPECT_EQ(Dac()[0], 7);  // the index wraps from 255 to 0
  EXPECT_EQ(Dac()[253 * 3], table[253 * 3]);
}

TEST_F(PaletteTest, BlackOutClearsEveryComponent) {
  screen::BlackOutPalette(s_);
  for (int i = 0; i < 768; ++i) EXPECT_EQ(Dac()[i], 0) << i;
}

TEST_F(PaletteTest, FadeFromBlackToWhiteTakes63RetracesAndKeepsTheRest) {
  screen::BlackOutPalette(s_);
  // Entries above the faded range get colours of their own, so a fade that strayed past 159 would
  // show up in the comparison with before.
  for (int i = 160; i < 256; ++i) screen::SetColour(s_, static_cast<uint8_t>(i), 5, 10, static_cast<uint8_t>(i % 64));
  screen::Palette before;
  screen::ReadPalette(s_, before.data());
  const int64_t start = Retraces();
  WatchDacWrites();
  screen::FadeToColour(s_, 0, 159, 63, 63, 63);
  // The components go from 0 to 63 one step per retrace, which takes 63 frames.
  EXPECT_EQ(Retraces() - start, 63);
  // Each frame sends one index and 160 * 3 = 480 data bytes, which makes 63 * 481 = 30303 writes.
  EXPECT_EQ(IndexWrites(), 63);
  for (int i = 0; i < 160 * 3; ++i) EXPECT_EQ(Dac()[i], 63) << i;
  for (int i = 160 * 3; i < 768; ++i) EXPECT_EQ(Dac()[i], before[i]) << i;
  // Only entries 0..159 were written.
  EXPECT_EQ(writes_.size(), 63u * (1 + 160 * 3));
}

TEST_F(PaletteTest, FadeAlreadyThereWaitsOnceAndWritesOnce) {
  screen::SetColour(s_, 197, 11, 15, 23);
  screen::SetColour(s_, 198, 11, 15, 23);
  const int64_t start = Retraces();
  WatchDacWrites();
  screen::FadeToColour(s_, 197, 198, 11, 15, 23);
  // With no distance to cover, one frame still runs: a retrace, then the index and two entries of
  // three bytes, 7 writes.
  EXPECT_EQ(Retraces() - start, 1);
  ASSERT_EQ(writes_.size(), 7u);
  EXPECT_EQ(writes_[0].value, 197);
}

TEST_F(PaletteTest, FadeToPaletteLastsAsLongAsTheLargestDistance) {
  screen::Palette current;
  for (int i = 0; i < 768; ++i) current[i] = 30;
  screen::SetPaletteRange(s_, 256, 0, current.data());
  screen::Palette target = current;
  for (int i = 0; i < 768; ++i) target[i] = 31;
  target[100 * 3 + 1] = 25;  // green of entry 100 moves 5 down
  const int64_t start = Retraces();
  WatchDacWrites();
  screen::FadeToPalette(s_, 0, 255, target);
  // The other components move by 1, from 30 to 31, but the slowest one goes from 30 to 25 and sets
  // the length at 5 frames.
  EXPECT_EQ(Retraces() - start, 5);
  EXPECT_EQ(IndexWrites(), 5);
  for (int i = 0; i < 768; ++i) EXPECT_EQ(Dac()[i], target[i]) << i;
}

TEST_F(PaletteTest, FadeToPaletteEntriesWithDifferenceOneStayAfterTheFirstFrame) {
  // Starting from black makes each target value its own distance.
  screen::Palette current{};
  screen::SetPaletteRange(s_, 256, 0, current.data());
  screen::Palette target{};
  target[0] = 1;      // entry 0 red: distance 1
  target[3 * 3] = 5;  // entry 3 red: distance 5
  std::vector<int> entry0_after_frame;
  pc_.Ports().SetObserver([&](const platform::PortAccess& a) {
    // Each frame starts with the index write; by the next one the previous
    // frame's values are in the DAC.
    if (a.kind == platform::PortAccess::Out8 && a.port == platform::kDacWriteIndexPort)
      entry0_after_frame.push_back(pc_.vga().Dac()[0]);
  });
  screen::FadeToPalette(s_, 0, 3, target);
  // No index write follows the fifth frame, so its result is read here. Five observed values and
  // this one make the six expected.
  entry0_after_frame.push_back(Dac()[0]);
  // Before frame 1: 0; after each of the five frames: 1.
  EXPECT_EQ(entry0_after_frame, (std::vector<int>{0, 1, 1, 1, 1, 1}));
  EXPECT_EQ(Dac()[9], 5);
}

}  // namespace
