/*
 * Compares the plasma part with formulas written out here, pixel by pixel on selected frames, and
 * checks how the palette, screen and selected page are left after a full run, an early key and a
 * key during the fade. A frame written after one retrace is recorded as the next begins, so frame
 * j sits at seen[j + 1]. Record must be called before the part runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "data/assets.h"
#include "parts/plasma_tables.h"
#include "parts/show.h"
#include "screen/palette.h"
#include "tests/parts/support/show_rig.h"

namespace {

// The driver's set-up: the start-up palette read back, then black.
struct Plasma : ::testing::Test, parts::testing::ShowRig {
  std::vector<std::vector<uint8_t>> seen;  // the screen at each retrace

  // The palette is read back before the black-out; the other way round the copy would hold only
  // zeros.
  Plasma() {
    screen::SetPaletteRange(s, 256, 0, data::StartupPalette.data());
    screen::ReadPalette(s, show.StartupPaletteCopy.data());
    screen::BlackOutPalette(s);
  }
  void Record() {
    EachRetrace([this](int64_t, const platform::Vga& vga) {
      seen.emplace_back(vga.Memory().begin(), vga.Memory().begin() + 64000);
    });
  }
};

// The tables and the pixel rule written out once more, independently.
int Wave(int i) { return (std::lround(65 * std::sin(3 * std::numbers::pi * (i & 255) / 256)) + 60) & 255; }
// Ranges from 130 down to -70, which the mask turns into 186. The index is masked too, so the
// negative positions of late frames stay valid.
int Shift(int i) { return (std::lround(100 * std::cos(2 * std::numbers::pi * (i & 255) / 256)) + 30) & 255; }
// Even columns read one wave entry further on than odd ones: columns 0 to 5 use 1, 0, 1, 0, 2, 1
// before u is added. The sum of the two waves wraps at 256.
uint8_t Pixel(int frame, int x, int y) {
  int p1 = 199 - frame, p2 = 112 + 2 * frame;
  int u = Shift(y + p1), w = Shift(y + p2), r = Wave(y + w);
  return static_cast<uint8_t>(Wave(x / 4 + (x % 2 == 0 ? 1 : 0) + u) + r);
}

TEST(PlasmaTables, WaveWrapsOnlyBelowItsZero) {
  parts::PlasmaTables t;
  EXPECT_EQ(t.PlasmaWave[0], 60);
  EXPECT_EQ(t.PlasmaShift[0], 130);
  EXPECT_EQ(t.PlasmaShift[64], 30);
  EXPECT_EQ(t.PlasmaShift[128], 186);
  for (int i = 0; i < 256; ++i) {
    // The wave peaks at 125, so 251 and above can only be a wrapped -5 to -1, found around the
    // trough at 128.
    EXPECT_EQ(t.PlasmaWave[i] >= 251, i >= 118 && i <= 138) << i;
    EXPECT_EQ(t.PlasmaWave[i], Wave(i)) << i;
    EXPECT_EQ(t.PlasmaShift[i], Shift(i)) << i;
  }
}

TEST_F(Plasma, EveryFrameIsShownForOneRetrace) {
  Record();
  parts::PlasmaPart(show);
  // One retrace for the palette set-up, then one for each of 364 frames.
  EXPECT_EQ(Retraces(), 1 + 364);
  ASSERT_EQ(seen.size(), 365u);
  // Frame j is seen at retrace j + 1.
  int w = Shift(112);
  uint8_t corner = static_cast<uint8_t>(Wave(1 + Shift(199)) + Wave(w));
  EXPECT_EQ(seen[1][0], corner);
  // The first two frames, the two on either side of the start of the fade, and the last.
  for (int frame : {0, 1, 300, 301, 363})
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        ASSERT_EQ(seen[frame + 1][y * 320 + x], Pixel(frame, x, y))
            << "frame " << frame << " (" << x << ", " << y << ")";
}

TEST_F(Plasma, FullRunFadesAllButTheFirstSeventeenColours) {
  parts::PlasmaPart(show);
  const auto& dac = pc.vga().Dac();
  // Frames 301 to 363 make 63 fade steps, enough to bring the largest 6-bit component to 0.
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(dac[i * 3 + c], i <= 16 ? i : 0) << "entry " << i;
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(screen::ScreenPage(s)[i], 0);
  EXPECT_EQ(s.CurrentPage, s.PageTable[1]);
}

TEST_F(Plasma, KeyWaitingOnEntryDrawsNoFrame) {
  pc.keyboard().Push({' ', platform::scan::kSpace});
  Record();
  parts::PlasmaPart(show);
  EXPECT_EQ(Retraces(), 1);
  for (const auto& frame : seen)
    for (uint8_t v : frame) ASSERT_EQ(v, 0);
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(screen::ScreenPage(s)[i], 0);
  EXPECT_EQ(s.CurrentPage, s.PageTable[1]);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(pc.vga().Dac()[i], data::StartupPalette[i]) << i;
  EXPECT_TRUE(pc.BiosPeekKey().has_value());
}

TEST_F(Plasma, KeyDuringTheFadeKeepsThePaletteAsFarAsItFaded) {
  // The key arrives while frame 309 waits; the loop ends at the top of
  // frame 310, after nine fade steps.
  KeyAtRetrace(310);
  parts::PlasmaPart(show);
  EXPECT_EQ(Retraces(), 1 + 310);
  const auto& dac = pc.vga().Dac();
  for (int i = 0; i < 768; ++i) {
    int start = data::StartupPalette[i];
    // Each step takes 1 from a component and stops at 0: after nine, 63 has become 54 and 5 has
    // become 0.
    ASSERT_EQ(dac[i], i < 17 * 3 ? start : std::max(0, start - 9)) << i;
  }
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(screen::ScreenPage(s)[i], 0);
}

}  // namespace
