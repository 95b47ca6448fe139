// The whole headless show against stored digests: one of the frames and one
// of the card's output per part, with music and without. Any change to a
// frame or a sample fails here, with the name of the part it falls in. A
// change that alters the show on purpose prints the new table to paste in.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/demo.h"
#include "platform/gf1.h"
#include "platform/machine.h"
#include "tests/support/fnv1a.h"

namespace {

using Digest = orbtest::Fnv1a;

// The frames the viewer sees and the card's output, each cut into the
// stretch of one retrace of the graphics mode: the slot of a retrace holds
// its frame and the sound made until the next one begins. What comes before
// the graphics mode and after it has a slot of its own.
constexpr int64_t kBefore = -1;
constexpr int64_t kAfter = INT64_MAX;

struct Recorder : platform::AudioSink {
  std::map<int64_t, Digest> frames;
  std::map<int64_t, Digest> sound;
  int64_t slot = kBefore;
  void Frames(const float* stereo, size_t n, uint32_t rate) override {
    sound[slot].Mix(&rate, sizeof rate);
    sound[slot].Mix(stereo, n * 2 * sizeof(float));
  }
};

using Table = std::map<std::string, std::pair<uint64_t, uint64_t>>;  // part: frames, sound

Table RunShow(bool music) {
  platform::Machine pc;
  Recorder rec;
  platform::MachineHost host;
  host.retrace_begin = [&](const platform::Vga& vga) {
    if (vga.Mode() != platform::kMode13h) {
      if (rec.slot != kBefore) rec.slot = kAfter;
      return;
    }
    rec.slot = pc.GraphicsFrame();
    rec.frames[rec.slot].Mix(vga.Memory().data(), platform::kScreenBytes);
    rec.frames[rec.slot].Mix(vga.Dac().data(), vga.Dac().size());
  };
  pc.SetHost(host);
  if (pc.gf1()) pc.gf1()->SetSink(&rec);
  driver::Demo demo(pc, {.music = music});
  EXPECT_EQ(demo.Run(), 0);

  // Each part owns the slots from its start to the next part's start.
  std::vector<std::pair<int64_t, std::string>> starts = {{kBefore, "before graphics"}};
  for (const auto& e : demo.Timeline()) starts.emplace_back(e.start, e.name);
  starts.emplace_back(kAfter, "after graphics");
  auto part_of = [&](int64_t slot) {
    std::string name;
    for (const auto& [start, part] : starts)
      if (start <= slot) name = part;
    return name;
  };
  std::map<std::string, std::pair<Digest, Digest>> digests;
  for (const auto& [start, part] : starts) digests[part];
  for (const auto& [slot, d] : rec.frames) digests[part_of(slot)].first.Mix(&d.value, sizeof d.value);
  for (const auto& [slot, d] : rec.sound) digests[part_of(slot)].second.Mix(&d.value, sizeof d.value);
  Table table;
  for (const auto& [part, d] : digests) table[part] = {d.first.value, d.second.value};
  return table;
}

std::string Listing(const Table& t) {
  std::string out;
  char line[160];
  for (const auto& [part, d] : t) {
    std::snprintf(line, sizeof line, "      {\"%s\", {0x%016llxull, 0x%016llxull}},\n", part.c_str(),
                  static_cast<unsigned long long>(d.first), static_cast<unsigned long long>(d.second));
    out += line;
  }
  return out;
}

void ExpectTable(const Table& got, const Table& want) {
  for (const auto& [part, d] : want) {
    auto it = got.find(part);
    ASSERT_NE(it, got.end()) << "no part " << part;
    EXPECT_EQ(it->second.first, d.first) << "the frames of " << part << " changed";
    EXPECT_EQ(it->second.second, d.second) << "the sound of " << part << " changed";
  }
  EXPECT_EQ(got.size(), want.size());
  if (::testing::Test::HasFailure()) ADD_FAILURE() << "the digests of this run:\n" << Listing(got);
}

TEST(GoldenShow, WithoutMusic) {
  const Table want = {
      {"CreditsPart", {0xf3d33ba40616a27bull, 0xebf13cff4ad8792cull}},
      {"GreetingsPart", {0x9a2991ba0524fd89ull, 0x561668f27da41775ull}},
      {"LensPart", {0xc0f7e753d3ff1eb0ull, 0xf214b134fe2ec3f3ull}},
      {"ObjectShowPart", {0x66d861680a6c32b9ull, 0xddb62e8fc44ea337ull}},
      {"PictureRevealPart", {0xc81d426417375200ull, 0x8e07640182c3f607ull}},
      {"PlasmaPart", {0xd40c30ee33bc3042ull, 0x75fbc436c7e2ea72ull}},
      {"ScrollInPart", {0x63908cba9214ae81ull, 0xfaa69fc775d15162ull}},
      {"TitleZoomPart", {0xef7b0920ff23a8dbull, 0x4ed2c48eaed37020ull}},
      {"after graphics", {0xcbf29ce484222325ull, 0xcbf29ce484222325ull}},
      {"before graphics", {0xcbf29ce484222325ull, 0x848b99db83aecfd0ull}},
  };
  ExpectTable(RunShow(false), want);
}

TEST(GoldenShow, WithMusic) {
  // The show loads its module from the folder it runs in (ctest runs in the
  // build folder).
  ASSERT_TRUE(std::filesystem::exists(driver::kModuleName)) << driver::kModuleName << " is not in this folder";
  const Table want = {
      {"CreditsPart", {0xf3d33ba40616a27bull, 0x6ca8f09eaab97e8eull}},
      {"GreetingsPart", {0x9a2991ba0524fd89ull, 0xb968437f907d2c1cull}},
      {"LensPart", {0x14e204e34cc1bffeull, 0x10de3feb06e94053ull}},
      {"ObjectShowPart", {0x66d861680a6c32b9ull, 0xfc41c35210de3f83ull}},
      {"PictureRevealPart", {0xc81d426417375200ull, 0x91ae44cd5e4d1d7full}},
      {"PlasmaPart", {0xd40c30ee33bc3042ull, 0xd59ee29d62aaf0f8ull}},
      {"ScrollInPart", {0x63908cba9214ae81ull, 0x82db710f9b0dfc15ull}},
      {"TitleZoomPart", {0xef7b0920ff23a8dbull, 0x29b67d02303fafbbull}},
      {"after graphics", {0xcbf29ce484222325ull, 0xcbf29ce484222325ull}},
      {"before graphics", {0xcbf29ce484222325ull, 0x2fbe208da47e26eeull}},
  };
  ExpectTable(RunShow(true), want);
}

}  // namespace
