// Every input kept in tests/fixtures/fuzz/ (hostile modules, and the
// minimised inputs of the fuzzer's findings) goes through the fuzzer's own
// load-and-play path and keeps every promise the path checks. Under the
// sanitizer build the same run also catches what ASan and UBSan see.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/play_module.h"

namespace {

namespace fs = std::filesystem;

fs::path FixtureFolder() { return fs::path(ORB_SOURCE_FOLDER) / "tests" / "fixtures" / "fuzz"; }

// The fixtures' file names.
std::vector<std::string> Fixtures() {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(FixtureFolder(), ec))
    if (e.is_regular_file()) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// One test over the folder, so that an input added to it is run without
// any change to the build.
TEST(FuzzFixtures, EveryKeptInputPlaysWithoutAFault) {
  std::vector<std::string> names = Fixtures();
  ASSERT_FALSE(names.empty()) << "no inputs in " << FixtureFolder();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> bytes = ReadAll(FixtureFolder() / name);
    orbfuzz::PlayReport report = orbfuzz::PlayModule(bytes);
    EXPECT_TRUE(report.faults.empty()) << ::testing::PrintToString(report.faults);
    // The card ran for the whole time, whatever the file held.
    EXPECT_GT(report.frames, 2u * 30000u);
    EXPECT_GT(report.interrupts, 2000);
    // Nothing of one run leaks into the next: a second run sounds the same.
    EXPECT_EQ(orbfuzz::PlayModule(bytes).hash, report.hash);
  }
}

}  // namespace
