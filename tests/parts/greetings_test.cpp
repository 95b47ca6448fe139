#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "data/assets.h"
#include "parts/greetings_lines.h"
#include "parts/show.h"
#include "screen/draw.h"
#include "screen/font.h"
#include "screen/palette.h"
#include "tests/parts/support/show_rig.h"

namespace {

using parts::testing::ShowRig;

constexpr int64_t kBandRetraces = 320 + 200;
constexpr int64_t kTileRetraces = 160 * 3;

// A page with 4 KiB of guard bytes before and after it, to catch any write
// outside the page.
struct GuardedPage {
  static constexpr size_t kGuard = 4096;
  static constexpr uint8_t kGuardByte = 0xEE;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kGuard + screen::kPageBytes + kGuard, kGuardByte);

  GuardedPage(screen::Screen& s, uint8_t fill) {
    std::memset(Page(), fill, screen::kPageBytes);
    s.CurrentPage = Page();
  }
  uint8_t* Page() { return bytes.data() + kGuard; }
  uint8_t At(int x, int y) { return Page()[y * 320 + x]; }
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (bytes[i] != kGuardByte || bytes[bytes.size() - 1 - i] != kGuardByte) return false;
    return true;
  }
  int Count(uint8_t colour) {
    int n = 0;
    for (int i = 0; i < screen::kPageBytes; ++i) n += Page()[i] == colour;
    return n;
  }
};

// A line that draws nothing and never moves.
constexpr parts::GreetLine kParked{-50, -50, -50, -50, 0, 0, 0, 0};

parts::GreetLines ParkedLines() {
  parts::GreetLines lines;
  lines.fill(kParked);
  return lines;
}

TEST(GreetLines, StartFromTheRunTimeGenerator) {
  platform::Random random;
  const parts::GreetLines want = {{
      {75, 69, 108, 171, 1, 1, 2, 0},
      {166, 122, 298, 134, 0, 0, 3, 1},
      {299, 114, 129, 154, 2, 2, 3, 1},
      {114, 109, 204, 165, 3, 1, 1, 0},
      {289, 103, 129, 67, 1, 3, 3, 0},
      {109, 84, 196, 196, 2, 3, 0, 2},
      {263, 160, 182, 171, 2, 3, 2, 2},
      {319, 97, 153, 159, 0, 1, 3, 3},
      {199, 142, 85, 106, 1, 2, 0, 3},
      {264, 166, 270, 179, 3, 2, 3, 3},
  }};
  const parts::GreetLines got = parts::InitialGreetLines(random);
  for (int i = 0; i < parts::kGreetLineCount; ++i) EXPECT_EQ(got[i], want[i]) << "line " << i;
}

TEST(GreetLines, PreviousPositionCutsAGapIntoEarlierLines) {
  platform::Machine pc;
  screen::Screen s(pc);
  GuardedPage page(s, parts::kGreetBackground);
  parts::GreetLines lines = ParkedLines();
  lines[0] = {100, 100, 200, 100, 0, 0, 0, 0};  // still, colour 236
  lines[2] = {150, 80, 150, 120, 1, 0, 1, 0};   // steps right, colour 237
  screen::DrawLine(s, 100, 100, 200, 100, 236);
  screen::DrawLine(s, 150, 80, 150, 120, 237);

  parts::MoveGreetLines(s, lines);
  EXPECT_EQ(page.At(150, 100), parts::kGreetBackground);  // line 2's old place crosses line 0
  EXPECT_EQ(page.At(149, 100), 236);
  EXPECT_EQ(page.At(152, 100), 236);
  EXPECT_EQ(page.At(151, 100), 237);
  EXPECT_EQ(page.At(151, 80), 237);
  EXPECT_EQ(page.At(150, 80), parts::kGreetBackground);
  EXPECT_EQ(lines[2].x1, 151);
  EXPECT_EQ(lines[2].dx1, 1);
}

TEST(GreetLines, AnEndpointPastTheEdgeHidesItsLineForOneFrame) {
  struct Case {
    parts::GreetLine line;
    int16_t x, y;  // the overshooting endpoint, drawn once it is back
  };
  const Case cases[] = {
      {{317, 100, 200, 100, 3, 0, 0, 0}, 317, 100},  // x1 reaches 320
      {{319, 100, 200, 150, 3, 0, 0, 0}, 319, 100},  // x1 reaches 322
      {{150, 199, 150, 100, 0, 3, 0, 0}, 150, 199},  // y1 reaches 202
      {{318, 100, 318, 198, 0, 0, 2, 2}, 318, 198},  // both of the second endpoint overshoot
  };
  for (const Case& c : cases) {
    platform::Machine pc;
    screen::Screen s(pc);
    GuardedPage page(s, parts::kGreetBackground);
    parts::GreetLines lines = ParkedLines();
    lines[0] = c.line;

    parts::MoveGreetLines(s, lines);
    EXPECT_EQ(page.Count(236), 0) << c.x << "," << c.y;
    parts::MoveGreetLines(s, lines);
    EXPECT_EQ(page.At(c.x, c.y), 236) << c.x << "," << c.y;
    // Bounced back, the line is where it started, and it is all the page
    // holds: drawn whole, with nothing of the hidden frame left over.
    EXPECT_EQ(lines[0].x1, c.line.x1);
    EXPECT_EQ(lines[0].y1, c.line.y1);
    EXPECT_EQ(lines[0].x2, c.line.x2);
    EXPECT_EQ(lines[0].y2, c.line.y2);
    screen::Screen drawn(pc);
    GuardedPage want(drawn, parts::kGreetBackground);
    screen::DrawLine(drawn, c.line.x1, c.line.y1, c.line.x2, c.line.y2, 236);
    int differ = 0;
    for (int i = 0; i < screen::kPageBytes; ++i) differ += page.Page()[i] != want.Page()[i];
    EXPECT_EQ(differ, 0) << "pixels differ from the line drawn at " << c.x << "," << c.y;
    EXPECT_TRUE(page.GuardsIntact());
  }
}

TEST(GreetLines, NeverDrawOutsideThePageNorLeaveTheirBounds) {
  platform::Machine pc;
  screen::Screen s(pc);
  GuardedPage page(s, parts::kGreetBackground);
  platform::Random random;
  parts::GreetLines lines = parts::InitialGreetLines(random);
  bool overshot = false;
  for (int frame = 0; frame < 3000; ++frame) {
    std::memset(page.Page(), parts::kGreetBackground, screen::kPageBytes);
    parts::MoveGreetLines(s, lines);
    for (const parts::GreetLine& l : lines) {
      for (int16_t x : {l.x1, l.x2}) ASSERT_TRUE(x >= 71 && x <= 322) << frame;
      for (int16_t y : {l.y1, l.y2}) ASSERT_TRUE(y >= 61 && y <= 202) << frame;
      overshot = overshot || l.x1 > 319 || l.x2 > 319 || l.y1 > 199 || l.y2 > 199;
    }
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 71; ++x) ASSERT_EQ(page.At(x, y), parts::kGreetBackground);
  }
  EXPECT_TRUE(overshot);
  EXPECT_TRUE(page.GuardsIntact());
  EXPECT_EQ(lines[1].x1, 166);  // line 1's first endpoint never moves
  EXPECT_EQ(lines[1].y1, 122);
}

// The screen the part leaves: the picture at the left, colour 0 elsewhere.
void ExpectPictureScreen(ShowRig& rig) {
  const uint8_t* screen = screen::ScreenPage(rig.s);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      ASSERT_EQ(screen[y * 320 + x], x < 119 ? data::GreetingsBitmap[y * 119 + x] : 0) << x << "," << y;
}

TEST(GreetingsPart, RunsBandsScrollerAndTilesAndReleasesTheScratchPage) {
  ShowRig rig;
  const size_t blocks = rig.pc.heap().Pool().BlockCount();
  parts::GreetingsPart(rig.show);
  EXPECT_EQ(rig.Retraces(), kBandRetraces + 602 + kTileRetraces);
  EXPECT_EQ(rig.Retraces(), 1602);
  ExpectPictureScreen(rig);
  EXPECT_EQ(rig.s.CurrentPage, rig.s.PageTable[1]);
  EXPECT_EQ(rig.pc.heap().Pool().BlockCount(), blocks);
  // Every text row has left the top of the text layer.
  for (int i = 0; i < screen::kPageBytes; ++i) ASSERT_EQ(rig.s.PageTable[2][i], 0) << i;
  // The lines took the generator's first 80 draws.
  platform::Random random;
  parts::InitialGreetLines(random);
  EXPECT_EQ(rig.pc.random().State(), random.State());
}

TEST(GreetingsPart, AKeyOnEntryCutsTheScrollerToOneFrame) {
  ShowRig rig;
  rig.pc.keyboard().Push({' ', platform::scan::kSpace});
  parts::GreetingsPart(rig.show);
  EXPECT_EQ(rig.Retraces(), kBandRetraces + 1 + kTileRetraces);
  ExpectPictureScreen(rig);
  EXPECT_TRUE(rig.pc.BiosPeekKey().has_value());
}

TEST(GreetingsPart, TextRisesOverTheBandsOnePixelRowAFrame) {
  ShowRig rig;
  // Frame f is copied to the screen after retrace 519 + f ends and seen when
  // the next one begins.
  std::vector<uint8_t> frame13;
  rig.KeyAtRetrace(kBandRetraces + 13, [&](int64_t k, const platform::Vga& vga) {
    if (k == kBandRetraces + 13) frame13.assign(vga.Memory().begin(), vga.Memory().begin() + screen::kPageBytes);
  });
  parts::GreetingsPart(rig.show);
  EXPECT_EQ(rig.Retraces(), kBandRetraces + 14 + kTileRetraces);

  // After 14 frames the heading's seven pixel rows lie at rows 186..192 and
  // the empty row 1 below them, as DrawText would put them at x = 77.
  const std::string_view heading = data::RowText(data::GreetingRows[0]);
  ASSERT_EQ(heading, "Some group greetings");
  screen::Screen text(rig.pc);
  std::vector<uint8_t> want(screen::kPageBytes, 0);
  text.CurrentPage = want.data();
  screen::DrawText(text, 77, 186, heading);
  for (int i = 0; i < screen::kPageBytes; ++i) ASSERT_EQ(rig.s.PageTable[2][i], want[i]) << i;

  // Frame 13 shows the same text a row lower, over the background.
  ASSERT_EQ(frame13.size(), static_cast<size_t>(screen::kPageBytes));
  std::fill(want.begin(), want.end(), 0);
  screen::DrawText(text, 77, 187, heading);
  for (int i = 0; i < screen::kPageBytes; ++i) {
    if (want[i] != 0) {
      ASSERT_EQ(frame13[i], want[i]) << i;
    }
  }
  EXPECT_EQ(frame13[40 * 320 + 45], 237);  // where the bands cross
  EXPECT_EQ(frame13[100 * 320 + 45], 236);
  EXPECT_EQ(frame13[40 * 320 + 200], 236);
  EXPECT_EQ(frame13[10 * 320 + 10], parts::kGreetBackground);
}

}  // namespace
