// Every input kept in tests/fixtures/fuzz/ (hostile modules, and the
// minimised inputs of the fuzzer's findings) goes through the fuzzer's own
// load-and-play path and keeps every promise the path checks. Under the
// sanitizer build the same run also catches what ASan and UBSan see.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/play_module.h"

namespace {

namespace fs = std::filesystem;

fs::path FixtureFolder() { return fs::path(ORB_SOURCE_FOLDER) / "tests" / "fixtures" / "fuzz"; }

// The folder's README: a line `NAME: what it broke, or what it guards` for
// each input; lines starting with '#' are comments.
constexpr const char* kReadme = "README";

// The fixtures' file names: every file in the folder but the README.
std::vector<std::string> Fixtures() {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(FixtureFolder(), ec))
    if (e.is_regular_file() && e.path().filename() != kReadme) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

// The README's lines by the name they start with; a name given twice is
// listed in `twice`.
struct Readme {
  std::map<std::string, std::string> lines;
  std::vector<std::string> twice;
};

Readme ReadReadme() {
  Readme readme;
  std::ifstream f(FixtureFolder() / kReadme);
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::string name = line.substr(0, line.find(':'));
    if (!readme.lines.emplace(name, line).second) readme.twice.push_back(name);
  }
  return readme;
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
  const Readme readme = ReadReadme();
  for (const std::string& name : names) {
    const auto line = readme.lines.find(name);
    SCOPED_TRACE(line != readme.lines.end() ? line->second : name + " (no line in the README)");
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

// A new input comes with its line, and a line goes with its input.
TEST(FuzzFixtures, EveryInputHasItsLineInTheReadme) {
  const fs::path readme_path = FixtureFolder() / kReadme;
  ASSERT_TRUE(fs::is_regular_file(readme_path)) << readme_path << " is missing";
  const Readme readme = ReadReadme();
  const std::vector<std::string> names = Fixtures();
  for (const std::string& name : names)
    EXPECT_TRUE(readme.lines.count(name))
        << name << " has no line in " << readme_path << ": add `" << name << ": what it broke, or what it guards`";
  for (const auto& [name, line] : readme.lines)
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), name))
        << readme_path << " has a line for " << name << ", which is not in the folder: " << line;
  EXPECT_TRUE(readme.twice.empty()) << readme_path << " gives a name twice: " << ::testing::PrintToString(readme.twice);
}

}  // namespace
