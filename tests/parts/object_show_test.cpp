#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "data/assets.h"
#include "driver/demo.h"
#include "parts/show.h"
#include "screen/draw.h"
#include "screen/palette.h"
#include "tests/parts/support/show_rig.h"

namespace {

constexpr int64_t kAnimationFrames = 351 + 25 + 241 + 26 + 121 + 51 + 201;
constexpr int64_t kFramesBeforeScene7 = kAnimationFrames - 201;

// The machine as the show leaves it for the 3D part: graphics mode, the
// picture palette, page 2 holding the background and page 1 selected.
struct ObjectShow : ::testing::Test, parts::testing::ShowRig {
  ObjectShow() {
    screen::SetPaletteRange(s, 256, 0, data::PicturePalette.data());
    driver::DrawBackgroundPage(s);
    screen::SelectPage(s, 1);
  }
  std::vector<uint8_t> Screen() {
    const auto& m = pc.vga().Memory();
    return {m.begin(), m.begin() + screen::kPageBytes};
  }
};

TEST_F(ObjectShow, RunsItsFramesCaptionsAndFadeWithoutAKey) {
  const int64_t start = Retraces();
  parts::ObjectShowPart(show);
  // 1016 frames, 1 + 81 + 201 retraces for the captions, 63 fade steps.
  EXPECT_EQ(Retraces() - start, 1362);
  EXPECT_EQ(s.CurrentPage, s.PageTable[1]);
  const auto& dac = pc.vga().Dac();
  EXPECT_TRUE(std::all_of(dac.begin(), dac.end(), [](uint8_t v) { return v == 63; }));
  const std::vector<uint8_t> shown = Screen();
  EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](uint8_t v) { return v == 159; }));
  EXPECT_EQ(r.ShadeBias, 5120);  // not restored
}

TEST_F(ObjectShow, AKeyOnEntryReturnsAtOnceWithNothingDrawn) {
  pc.keyboard().Push({' ', platform::scan::kSpace});
  const std::vector<uint8_t> page1(s.PageTable[1], s.PageTable[1] + screen::kPageBytes);
  const std::vector<uint8_t> before = Screen();
  const auto dac = pc.vga().Dac();
  const int64_t start = Retraces();
  parts::ObjectShowPart(show);
  EXPECT_EQ(Retraces(), start);
  EXPECT_EQ(Screen(), before);
  EXPECT_TRUE(std::equal(page1.begin(), page1.end(), s.PageTable[1]));
  EXPECT_EQ(pc.vga().Dac(), dac);
  EXPECT_EQ(pc.keyboard().Count(), 1u);  // not consumed
}

TEST_F(ObjectShow, AKeyDuringTheLastSceneLeavesTheRedRampAndNoCaptions) {
  KeyAtRetrace(kFramesBeforeScene7 + 50);
  const int64_t start = Retraces();
  parts::ObjectShowPart(show);
  const int64_t elapsed = Retraces() - start;
  EXPECT_GT(elapsed, kFramesBeforeScene7);
  EXPECT_LT(elapsed, kAnimationFrames);
  EXPECT_EQ(s.CurrentPage, s.PageTable[1]);
  const auto& dac = pc.vga().Dac();
  for (int m = 0; m < 64; ++m) {
    EXPECT_EQ(dac[(64 + m) * 3], 63 - m) << m;
    EXPECT_EQ(dac[(64 + m) * 3 + 1], 0) << m;
    EXPECT_EQ(dac[(64 + m) * 3 + 2], 0) << m;
  }
  // Everything else, the font's two colours included, as it was.
  for (int i : {0, 1, 2, 63, 128, 159, 255})
    for (int c = 0; c < 3; ++c) EXPECT_EQ(dac[i * 3 + c], data::PicturePalette[i * 3 + c]) << i;
}

TEST_F(ObjectShow, FramesShowTheMeshesOverTheBackgroundWithTheMarker) {
  // The screen as each scene's middle frame is seen.
  const std::array<int, 7> frames = {175, 351 + 12, 376 + 120, 617 + 13, 643 + 60, 764 + 25, 815 + 100};
  std::vector<std::vector<uint8_t>> seen;
  EachRetrace([&](int64_t retrace, const platform::Vga& vga) {
    // Frame k is copied to the screen after retrace k ends and seen as
    // retrace k + 1 begins.
    if (std::find(frames.begin(), frames.end(), retrace) != frames.end())
      seen.emplace_back(vga.Memory().begin(), vga.Memory().begin() + screen::kPageBytes);
  });
  parts::ObjectShowPart(show);
  ASSERT_EQ(seen.size(), frames.size());
  for (size_t k = 0; k < seen.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "scene " << k + 1);
    const std::vector<uint8_t>& f = seen[k];
    for (int x = 126; x <= 129; ++x) EXPECT_EQ(f[2 * 320 + x], 159);
    // The background's bitmap is left alone (no mesh reaches x < 38) and
    // faces draw in their bands 0..127 over the right-hand side.
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 38; ++x) {
        const uint8_t want = data::ScrollInBitmap[y * 88 + x] ? data::ScrollInBitmap[y * 88 + x] : 159;
        ASSERT_EQ(f[y * 320 + x], want) << x << "," << y;
      }
    int faces = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 88; x < 320; ++x) faces += f[y * 320 + x] < 128;
    EXPECT_GT(faces, 500);
  }
}

}  // namespace
