#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "data/assets.h"
#include "driver/demo.h"
#include "parts/show.h"
#include "screen/draw.h"
#include "screen/palette.h"
#include "tests/parts/support/show_rig.h"
#include "tests/support/fnv1a.h"

namespace {

uint64_t Digest(const std::vector<uint8_t>& bytes) {
  orbtest::Fnv1a h;
  h.Mix(bytes.data(), bytes.size());
  return h.value;
}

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
  // The key comes as retrace 50 of the scene begins; the scene stops once
  // that retrace has ended, 51 frames in.
  EXPECT_EQ(elapsed, kFramesBeforeScene7 + 51);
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

// The screen as each scene's middle frame is seen: the retrace it is seen
// at, the digest of the frame as the part draws it today, and the number of
// pixels in the faces' bands 0..127 right of the bitmap. The golden show
// test covers these frames too; here a change shows which scene it falls
// in, and whether it moved faces or only recoloured them.
struct SceneFrame {
  int retrace;
  uint64_t digest;
  int face_pixels;
};
constexpr SceneFrame kSceneFrames[] = {
    {175, 0x5f2659d905118e3cull, 18088},       {351 + 12, 0xc17c6a4c3078bf4aull, 12989},
    {376 + 120, 0x6e7f1cb5963d62f2ull, 15898}, {617 + 13, 0xa0c4e0541d77e144ull, 26313},
    {643 + 60, 0xb3bbfe5b9fe842beull, 27071},  {764 + 25, 0x411087aa134f6958ull, 8017},
    {815 + 100, 0x7363b046c69330a0ull, 7000},
};

TEST_F(ObjectShow, FramesShowTheMeshesOverTheBackgroundWithTheMarker) {
  std::vector<std::vector<uint8_t>> seen;
  EachRetrace([&](int64_t retrace, const platform::Vga& vga) {
    // Frame k is copied to the screen after retrace k ends and seen as
    // retrace k + 1 begins.
    for (const SceneFrame& want : kSceneFrames)
      if (retrace == want.retrace) seen.emplace_back(vga.Memory().begin(), vga.Memory().begin() + screen::kPageBytes);
  });
  parts::ObjectShowPart(show);
  ASSERT_EQ(seen.size(), std::size(kSceneFrames));
  for (size_t k = 0; k < seen.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "scene " << k + 1);
    const std::vector<uint8_t>& f = seen[k];
    for (int x = 126; x <= 129; ++x) EXPECT_EQ(f[2 * 320 + x], 159);
    // The background's bitmap is left alone (no mesh reaches x < 38).
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 38; ++x) {
        const uint8_t want = data::ScrollInBitmap[y * 88 + x] ? data::ScrollInBitmap[y * 88 + x] : 159;
        ASSERT_EQ(f[y * 320 + x], want) << x << "," << y;
      }
    // The faces, drawn in their bands over the right-hand side, are the
    // frame the renderer draws: the same pixels in the same colours.
    int faces = 0;
    int left = 320, right = -1, top = 200, bottom = -1;
    for (int y = 0; y < 200; ++y)
      for (int x = 88; x < 320; ++x)
        if (f[y * 320 + x] < 128) {
          ++faces;
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    EXPECT_EQ(faces, kSceneFrames[k].face_pixels);
    EXPECT_EQ(Digest(f), kSceneFrames[k].digest)
        << "faces within x " << left << ".." << right << ", y " << top << ".." << bottom;
  }
}

}  // namespace
