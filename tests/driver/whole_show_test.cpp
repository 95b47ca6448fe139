/*
 * Plays the silent show on a simulated machine and checks its timing in retraces, its answer to a
 * key press and its repeatability. A hook at the start of each retrace feeds in keys and hashes
 * frames while the demo runs. Part times, leftover keys and heap blocks are collected once it
 * returns, and the tests compare those records.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/demo.h"
#include "platform/machine.h"
#include "tests/support/fnv1a.h"

namespace {

// A digest of what the viewer sees: video memory and the DAC.
uint64_t FrameHash(const platform::Vga& vga) {
  orbtest::Fnv1a h;
  h.Mix(vga.Memory().data(), platform::kScreenBytes);
  h.Mix(vga.Dac().data(), vga.Dac().size());
  return h.value;
}

struct ShowRun {
  std::map<std::string, std::pair<int64_t, int64_t>> parts;
  int64_t graphics = 0;
  std::vector<uint64_t> frames;
  bool key_left_waiting = false;
  size_t heap_blocks_at_end = 0;
};

// The headless show without music; a key (space) arrives when each retrace
// in `key_at` begins.
ShowRun RunShow(std::set<int64_t> key_at = {}, bool hash_frames = false) {
  platform::Machine pc;
  ShowRun run;
  platform::MachineHost host;
  host.retrace_begin = [&](const platform::Vga& vga) {
    // Retraces outside mode 13h get neither a key nor a hash, which keeps the frame list in step
    // with the graphics retrace count.
    if (vga.Mode() != platform::kMode13h) return;
    int64_t frame = pc.GraphicsFrame();
    if (key_at.count(frame)) pc.keyboard().Push({' ', platform::scan::kSpace});
    if (hash_frames) run.frames.push_back(FrameHash(vga));
  };
  pc.SetHost(host);
  driver::Demo demo(pc, {.music = false});
  EXPECT_EQ(demo.Run(), 0);
  for (const auto& e : demo.Timeline()) run.parts[e.name] = {e.start, e.end};
  run.graphics = demo.GraphicsRetraces();
  run.key_left_waiting = pc.console().KeyPressed();
  // Counted while the demo object still exists, so Run() itself must have released its blocks.
  run.heap_blocks_at_end = pc.heap().Pool().BlockCount();
  return run;
}

int64_t Length(const ShowRun& r, const std::string& part) { return r.parts.at(part).second - r.parts.at(part).first; }

TEST(WholeShow, EveryPartTakesItsFrameCount) {
  ShowRun r = RunShow();
  const std::map<std::string, int64_t> lengths = {
      {"TitleZoomPart", 232}, {"PictureRevealPart", 485}, {"ScrollInPart", 100}, {"ObjectShowPart", 1362},
      {"PlasmaPart", 365},    {"GreetingsPart", 1602},    {"CreditsPart", 64},   {"LensPart", 1461}};
  for (const auto& [part, n] : lengths) EXPECT_EQ(Length(r, part), n) << part;
  // The driver's own wait of 101 retraces sits between the reveal and the scroll-in.
  EXPECT_EQ(r.parts["ScrollInPart"].first - r.parts["PictureRevealPart"].second, 101);
  EXPECT_EQ(r.parts["TitleZoomPart"].first, 0);
  // The eight parts add up to 5671, and the wait of 101 makes 5772.
  EXPECT_EQ(r.graphics, 5772);
  EXPECT_EQ(r.heap_blocks_at_end, 0u);
}

// The key stays pending, so later parts can see it too. The five lengths checked add up to 881,
// leaving 1103 retraces for plasma, greetings and the waits between parts.
TEST(WholeShow, AKeyDuringTheTitleEndsEveryPartThatLooks) {
  ShowRun r = RunShow({50});
  EXPECT_EQ(Length(r, "TitleZoomPart"), 232);
  EXPECT_EQ(Length(r, "PictureRevealPart"), 485);
  EXPECT_EQ(Length(r, "ScrollInPart"), 100);
  EXPECT_EQ(Length(r, "ObjectShowPart"), 0);
  EXPECT_EQ(Length(r, "CreditsPart"), 64);
  EXPECT_EQ(Length(r, "LensPart"), 0);
  EXPECT_EQ(r.graphics, 1984);
  EXPECT_TRUE(r.key_left_waiting);
}

TEST(WholeShow, TwoRunsShowTheSameFrames) {
  ShowRun a = RunShow({}, true);
  ShowRun b = RunShow({}, true);
  EXPECT_EQ(a.frames.size(), static_cast<size_t>(a.graphics));
  EXPECT_EQ(a.frames, b.frames);
}

}  // namespace
