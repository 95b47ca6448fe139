// Every input kept in tests/fixtures/fuzz/ (hostile modules, and the
// minimised inputs of the fuzzer's findings) goes through the fuzzer's own
// load-and-play path and keeps every promise the path checks. Under the
// sanitizer build the same run also catches what ASan and UBSan see.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/play_module.h"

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

class FuzzFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzFixture, PlaysWithoutAFault) {
  std::vector<uint8_t> bytes = ReadAll(FixtureFolder() / GetParam());
  orbfuzz::PlayReport report = orbfuzz::PlayModule(bytes);
  EXPECT_TRUE(report.faults.empty()) << ::testing::PrintToString(report.faults);
  // The card ran for the whole time, whatever the file held.
  EXPECT_GT(report.frames, 2u * 30000u);
  EXPECT_GT(report.interrupts, 2000);
}

std::string FixtureName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = fs::path(info.param).stem().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FuzzFixture, ::testing::ValuesIn(Fixtures()), FixtureName);

TEST(FuzzFixtures, TheFolderHoldsInputs) { EXPECT_FALSE(Fixtures().empty()) << FixtureFolder(); }

}  // namespace
