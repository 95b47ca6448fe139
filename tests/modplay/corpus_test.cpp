// Every module of the corpus (scripts/fetch-corpus.sh) loads, with its
// patterns as in the file and its samples in card memory as the layout rule
// places them: in file order from address 0, each followed by a copy of its
// last byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "modplay/loader.h"
#include "tests/modplay/support/gus_traffic.h"

namespace modplay {
namespace {

namespace fs = std::filesystem;

fs::path CorpusFolder() {
  if (const char* dir = std::getenv("ORB_CORPUS_DIR"); dir && *dir) return dir;
  if (const char* build = std::getenv("ORB_BUILD_DIR"); build && *build) return fs::path(build) / "corpus";
  return {};
}

std::vector<fs::path> CorpusModules() {
  std::vector<fs::path> mods;
  fs::path dir = CorpusFolder();
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(dir, ec)) return mods;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file() && e.path().extension() == ".mod") mods.push_back(e.path());
  std::sort(mods.begin(), mods.end());
  return mods;
}

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

uint16_t Word(const std::vector<uint8_t>& f, size_t at) { return static_cast<uint16_t>((f[at] << 8) | f[at + 1]); }

TEST(Corpus, EveryModuleLoadsWithItsSamplesWhereTheLayoutPutsThem) {
  auto mods = CorpusModules();
  ASSERT_FALSE(mods.empty()) << "no modules in the corpus folder '" << CorpusFolder().string()
                             << "': run scripts/fetch-corpus.sh (it fills $ORB_CORPUS_DIR, else build/corpus)";
  for (const auto& path : mods) {
    SCOPED_TRACE(path.filename().string());
    auto file = ReadAll(path);
    ASSERT_GE(file.size(), 1084u);
    platform::Machine pc(platform::MachineConfig{.folder = path.parent_path().string()});
    GusState gus;
    Module mod;
    testing::CardMemoryRecorder card(pc, gus.GusBasePort);
    LoadModuleFile(pc, gus, mod, path.filename().string());
    ASSERT_EQ(mod.LoadError, kLoadOk);
    ASSERT_EQ(mod.SampleCount, 31);

    // Patterns: the bytes after the header, as many as the order table asks.
    uint16_t highest = *std::max_element(file.begin() + 952, file.begin() + 1080);
    EXPECT_EQ(mod.PatternCount, highest + 1);
    size_t offset = 1084;
    ASSERT_EQ(mod.PatternDataSize, uint32_t{mod.PatternCount} * 256 * mod.ChannelCount);
    ASSERT_LE(offset + mod.PatternDataSize, file.size());
    EXPECT_TRUE(std::equal(mod.PatternData, mod.PatternData + mod.PatternDataSize, file.begin() + 1084));
    offset += mod.PatternDataSize;

    // Samples, one after another in the file and in card memory.
    uint32_t address = 0;
    size_t written = 0;
    for (int i = 0; i < 31; ++i) {
      uint16_t words = Word(file, 20 + 30 * i + 22);
      if (words <= 2) {
        EXPECT_EQ(mod.SampleLength[i], 0) << "sample " << i;
        continue;
      }
      uint32_t length = 2u * words;
      ASSERT_EQ(mod.SampleLength[i], length) << "sample " << i;
      ASSERT_EQ(mod.SampleStart[i], address) << "sample " << i;
      for (uint32_t k = 0; k <= length; ++k) {
        size_t from = offset + std::min(k, length - 1);
        uint8_t want = from < file.size() ? file[from] : 0;  // a short file reads as zeros
        auto it = card.bytes.find(address + k);
        ASSERT_TRUE(it != card.bytes.end() && it->second == want) << "sample " << i << " byte " << k;
      }
      EXPECT_LE(mod.SampleLoopStart[i] + mod.SampleLoopLength[i], length) << "sample " << i;
      offset += length;
      address += length + 1;
      written += length + 1;
    }
    EXPECT_EQ(mod.DramNext, address);
    EXPECT_EQ(card.order.size(), written);
    EXPECT_EQ(card.out_of_range, 0);
    // A real card keeps what the pokes wrote.
    if (pc.gf1() && std::any_of(pc.gf1()->Memory().begin(), pc.gf1()->Memory().end(), [](uint8_t b) { return b; })) {
      for (const auto& [a, b] : card.bytes) ASSERT_EQ(pc.gf1()->Memory()[a], b) << "card address " << a;
    }
    ReleasePatternData(pc, mod);
  }
}

}  // namespace
}  // namespace modplay
