/*
 * Checks retrace waiting, page allocation, page copying, the keyboard peek and the return to text
 * mode. The fixture gives each test a fresh machine whose screen has been initialised and then put
 * into graphics mode; pages are allocated by the tests that need them. Time is measured as
 * differences in the machine's retrace count, and memory by the bytes in use in its heap pool,
 * which screens on the same machine share.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/machine.h"
#include "screen/screen.h"

namespace {

struct Pages : testing::Test {
  platform::Machine pc;
  screen::Screen s{pc};
  void SetUp() override {
    screen::InitScreenUnit(s);
    screen::EnterGraphicsMode(s);
  }
  int64_t Retraces() { return pc.vga().RetracesEndedSinceGraphics(pc.Now()); }
};

TEST_F(Pages, WaitFramesWaitsForNPlusOneRetraces) {
  // A count of 0 still waits for one retrace, and 100 waits for 101.
  for (uint16_t n : {0, 1, 100}) {
    int64_t before = Retraces();
    screen::WaitFrames(s, n);
    EXPECT_EQ(Retraces() - before, n + 1) << n;
  }
}

TEST_F(Pages, WaitRetraceDuringARetraceEndsThatRetrace) {
  // Move into a retrace, then wait: it ends at the end of that same one.
  while (!(pc.In8(platform::kInputStatusPort) & platform::kRetraceBit)) {
  }
  int64_t before = Retraces();
  screen::WaitRetrace(s);
  EXPECT_EQ(Retraces() - before, 1);
  EXPECT_LT(pc.Now(), platform::Vga::RetraceBegin(pc.NextRetrace()) + 1);
}

TEST_F(Pages, AllocatePagesGivesZeroedPagesAndSelectsTheScreen) {
  screen::SelectPage(s, 0);
  screen::ClearPage(s, 7);
  screen::AllocatePages(s, 2);
  EXPECT_EQ(s.PageCount, 2);
  EXPECT_EQ(s.CurrentPage, screen::ScreenPage(s));
  for (int p = 1; p <= 2; ++p)
    EXPECT_TRUE(std::all_of(s.PageTable[p], s.PageTable[p] + screen::kPageBytes, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(pc.heap().Pool().InUse(), 2u * screen::kPageBytes);
  screen::FreePages(s);
  // The pool shows whether pages are held; PageCount does not, as it stays at 2 after the release.
  EXPECT_EQ(pc.heap().Pool().InUse(), 0u);
  EXPECT_EQ(s.PageCount, 2);  // unchanged by the release
}

TEST_F(Pages, ScratchPageComesAndGoesAndIsRefusedWithThreePages) {
  screen::AllocatePages(s, 2);
  screen::AddScratchPage(s);
  // With two pages allocated the scratch page takes slot 3 and becomes the current page.
  EXPECT_EQ(s.CurrentPage, s.PageTable[3]);
  EXPECT_EQ(pc.heap().Pool().InUse(), 3u * screen::kPageBytes);
  screen::FreeScratchPage(s);
  screen::FreeScratchPage(s);  // nothing held any more: nothing happens
  EXPECT_EQ(pc.heap().Pool().InUse(), 2u * screen::kPageBytes);

  screen::Screen three{pc};
  screen::InitScreenUnit(three);
  screen::AllocatePages(three, 3);
  // The first screen's two pages are still in this pool, so the check compares with the amount
  // used now and not with a fixed number of pages.
  size_t used = pc.heap().Pool().InUse();
  // Three pages already fill slot 3, so the request takes no memory and leaves the screen
  // selected.
  screen::AddScratchPage(three);
  EXPECT_EQ(pc.heap().Pool().InUse(), used);
  EXPECT_EQ(three.CurrentPage, screen::ScreenPage(three));
}

TEST_F(Pages, CopyRectWidensToWholeColumnPairs) {
  screen::AllocatePages(s, 2);
  std::fill(s.PageTable[1], s.PageTable[1] + screen::kPageBytes, uint8_t{9});
  // Columns 3 to 4 touch the pairs 2-3 and 4-5, so columns 2 to 5 are copied. Rows are not
  // widened: 10 and 11 only, which is why the loop also looks at rows 9 and 12.
  screen::CopyRect(s.PageTable[1], s.PageTable[2], 3, 10, 4, 11);
  for (int y = 9; y <= 12; ++y)
    for (int x = 0; x < 8; ++x) {
      bool inside = y >= 10 && y <= 11 && x >= 2 && x <= 5;
      EXPECT_EQ(s.PageTable[2][y * 320 + x], inside ? 9 : 0) << x << "," << y;
    }
}

TEST_F(Pages, MaskedCopyKeepsTheDestinationUnderZero) {
  screen::AllocatePages(s, 2);
  std::fill(s.PageTable[2], s.PageTable[2] + screen::kPageBytes, uint8_t{5});
  // Page 1 is still zero from its allocation, so this copy must change nothing.
  screen::CopyPageMasked(s.PageTable[1], s.PageTable[2]);
  EXPECT_TRUE(std::all_of(s.PageTable[2], s.PageTable[2] + screen::kPageBytes, [](uint8_t b) { return b == 5; }));
  s.PageTable[1][123] = 4;
  screen::CopyPageMasked(s.PageTable[1], s.PageTable[2]);
  EXPECT_EQ(s.PageTable[2][123], 4);
  // The neighbour keeps its 5, so the mask works on single pixels even beside a copied one.
  EXPECT_EQ(s.PageTable[2][124], 5);
}

TEST_F(Pages, KeyWaitingPeeksWithoutRemoving) {
  EXPECT_FALSE(screen::KeyWaiting(s));
  pc.keyboard().Push({' ', platform::scan::kSpace});
  EXPECT_TRUE(screen::KeyWaiting(s));
  // The second call would fail if the first had taken the key out.
  EXPECT_TRUE(screen::KeyWaiting(s));
}

TEST_F(Pages, LeavingGraphicsRestoresTheSavedModeAndClearsTheConsole) {
  pc.console().Write("old text");
  screen::LeaveGraphicsMode(s);
  EXPECT_EQ(pc.vga().Mode(), platform::kModeText);
  EXPECT_EQ(pc.console().Text(), "");
}

}  // namespace
