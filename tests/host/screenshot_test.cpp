// Screenshots take the number after the highest one in the folder and never
// replace a file.
#include "host/video/screenshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/video/frame_image.h"

namespace {

namespace fs = std::filesystem;

// Checks the files that the screenshot functions leave on disk. Each test of the fixture gets a
// scratch folder of its own and a small picture to write; it fills the folder, calls the host
// functions, then compares the returned path, the error text and the bytes on disk. What a call
// returns depends on what the folder holds at that moment, so the order of calls matters within a
// test, and tables of cases empty the folder before each one.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Screenshots : testing::Test {
  fs::path dir;
  // 4 x 3 pixels of three bytes each, 36 in all, the size that Shot passes along.
  std::vector<uint8_t> rgb = std::vector<uint8_t>(4 * 3 * 3);
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    dir = fs::temp_directory_path() / ("orb-shot-" + std::to_string(getpid()) + "-" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown may have left a folder under the same process id; its files
    // would shift the numbers.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 20);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Shot(std::string* error) { return host::WriteScreenshot(dir.string(), rgb.data(), 4, 3, error); }
};

TEST_F(Screenshots, TakeTheNumberAfterTheHighestAndLeaveEveryOtherFile) {
  struct Case {
    const char* name;
    std::vector<std::string> there;  // files in the folder before
    const char* written;
  };
  // The number is padded to four digits but may grow past them, and gaps are not filled: 2 and 9
  // give 10. In the last case only orb-0003.png counts, hence 4.
  const Case cases[] = {
      {"an empty folder", {}, "orb-0001.png"},
      {"after a gap", {"orb-0002.png", "orb-0009.png"}, "orb-0010.png"},
      {"past four digits", {"orb-9999.png"}, "orb-10000.png"},
      // Not screenshots of this name: no number, too few digits, another
      // prefix, another extension, a temporary file.
      {"others",
       {"orb-12.png", "orb-00a1.png", "other-0050.png", "orb-0060.jpg", ".orb-0070.png.Ab12Cd", "orb-0003.png",
        "orb-0080-4x3.png"},
       "orb-0004.png"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Each file holds its own name as its content, so a replaced or emptied one shows when it is
    // read back.
    for (const std::string& f : c.there) std::ofstream(dir / f) << f;
    std::string error;
    std::string path = Shot(&error);
    EXPECT_EQ(path, (dir / c.written).string()) << c.name << ": " << error;
    for (const std::string& f : c.there) EXPECT_EQ(Read(dir / f), f) << c.name;
    // One more file than before means that no temporary file of the writing stays behind.
    size_t count = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
    EXPECT_EQ(count, c.there.size() + 1) << c.name << ": a file besides the screenshot";
  }
}

// A recording of the window is numbered as the screenshots are, among the
// files of its own extension.
TEST_F(Screenshots, RecordingsAreNumberedAmongThemselves) {
  struct Case {
    std::vector<std::string> there;
    const char* next;
  };
  // In the second case the .png numbered 5 is passed over and the .mp4 numbered 2 gives 3.
  const Case cases[] = {
      {{}, "orb-0001.mp4"},
      {{"orb-0005.png", "orb-0002.mp4"}, "orb-0003.mp4"},
      {{"orb-12.mp4", "orb-0040.mp4.tmp", "orb-0007.mkv"}, "orb-0001.mp4"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const std::string& f : c.there) std::ofstream(dir / f) << f;
    EXPECT_EQ(host::NextNumberedName(dir.string(), ".mp4"), (dir / c.next).string());
  }
  // For the folder "." the name comes back bare, without "./" before it.
  EXPECT_EQ(host::NextNumberedName(".", ".none-such"), "orb-0001.none-such");
}

TEST_F(Screenshots, AreThePngOfTheFrameAndCountOnFromEachOther) {
  std::string error;
  std::string first = Shot(&error);
  std::string second = Shot(&error);
  EXPECT_EQ(fs::path(first).filename(), "orb-0001.png");
  EXPECT_EQ(fs::path(second).filename(), "orb-0002.png");
  // Read gives an empty string for a file it cannot open, so without this ASSERT two missing files
  // would compare as equal.
  ASSERT_TRUE(host::WritePng((dir / "same.png").string(), rgb.data(), 4, 3, &error)) << error;
  EXPECT_EQ(Read(first), Read(dir / "same.png"));
  EXPECT_EQ(Read(second), Read(dir / "same.png"));
}

// The 4:3 picture beside a screenshot: every pixel of the frame 5 wide and
// 6 high, and never over a file.
TEST_F(Screenshots, BesideTheFrameItsFourByThreePictureIsEachPixelFiveBySix) {
  constexpr int kW = host::kFrameWidth, kH = host::kFrameHeight;
  std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH * 3);
  // i * 7 alone repeats every 256 bytes; i / 961 shifts the pattern slowly, so byte 0 is 0 but
  // byte 1024 is 1.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + i / 961);
  std::vector<uint8_t> want(static_cast<size_t>(host::kAspectShotWidth) * host::kAspectShotHeight * 3);
  // Integer division picks the source pixel: column 7 of row 13 comes from column 1 (7 / 5) of row
  // 2 (13 / 6).
  for (int y = 0; y < host::kAspectShotHeight; ++y)
    for (int x = 0; x < host::kAspectShotWidth; ++x)
      for (int c = 0; c < 3; ++c)
        want[(static_cast<size_t>(y) * host::kAspectShotWidth + x) * 3 + c] =
            frame[(static_cast<size_t>(y / 6) * kW + x / 5) * 3 + c];
  std::string error;
  ASSERT_TRUE(
      host::WritePng((dir / "want.png").string(), want.data(), host::kAspectShotWidth, host::kAspectShotHeight, &error))
      << error;
  // No file of this name is made here: the path only supplies the name that "-4x3" is added to.
  const std::string shot = (dir / "orb-0001.png").string();
  EXPECT_EQ(host::WriteAspectShot(shot, frame.data(), &error), (dir / "orb-0001-4x3.png").string()) << error;
  EXPECT_EQ(Read(dir / "orb-0001-4x3.png"), Read(dir / "want.png"));
  EXPECT_EQ(host::WriteAspectShot(shot, frame.data(), &error), "");
  EXPECT_EQ(error, "cannot write " + (dir / "orb-0001-4x3.png").string() + ": File exists");
  EXPECT_EQ(Read(dir / "orb-0001-4x3.png"), Read(dir / "want.png"));
}

TEST_F(Screenshots, NameTheFileAndTheReasonWhenTheyCannotBeWritten) {
  std::string error;
  fs::path missing = dir / "missing";
  EXPECT_EQ(host::WriteScreenshot(missing.string(), rgb.data(), 4, 3, &error), "");
  EXPECT_EQ(error, "cannot write " + (missing / "orb-0001.png").string() + ": No such file or directory");
  // Root may write whatever the permissions say, so the refusal can't be provoked there.
  if (geteuid() != 0) {
    // The folder can still be listed, so a number is found and it is the writing that fails.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(Shot(&error), "");
    EXPECT_EQ(error, "cannot write " + (dir / "orb-0001.png").string() + ": Permission denied");
    // Given back so that TearDown can delete whatever the folder holds; the checks above are
    // EXPECTs, so this line is reached even when they fail.
    fs::permissions(dir, fs::perms::owner_all);
  }
  // Neither failure leaves a partial file, and the missing folder is not created.
  EXPECT_TRUE(fs::is_empty(dir));
}

}  // namespace
