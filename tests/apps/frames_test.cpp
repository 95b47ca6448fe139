// `orb --frames DIR` as a process: the PNG files it writes, byte for byte,
// and what is left in DIR when the run is ended by a signal or by a frame
// that cannot be written. The frames are encoded on several threads and
// take their names in order: at any moment the folder holds the first
// frames of the run, each one whole, and no other file.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/apps/support/program.h"
#include "tests/support/fnv1a.h"

namespace {

using namespace apps_testing;

std::string FrameName(int64_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(n));
  return name;
}

// The names in a folder, in order.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The frames `first`, `first` + 1, ... up to `end`, exclusive, by name.
std::vector<std::string> FrameNames(int64_t first, int64_t end) {
  std::vector<std::string> names;
  for (int64_t n = first; n < end; ++n) names.push_back(FrameName(n));
  return names;
}

// Whether the file is a 320 x 200 PNG that decodes to its end.
bool Decodes(const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  bool whole =
      image.width == 320 && image.height == 200 && png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
  png_image_free(&image);
  return whole;
}

struct Frames : testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("orb-frames-" + std::to_string(getpid()) + "-" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  static std::vector<std::string> Line(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {(BuildDir() / "orb").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  Result Orb(const std::vector<std::string>& args, Spawn extra = {}) {
    extra.argv = Line(args);
    extra.dir = dir;
    return RunProgram(extra);
  }
};

// The lens's last 72 frames and the fade: the digest of their files'
// bytes, in the order of their names, as the single-threaded writer made
// them (libpng at zlib level 3, no row filter).
TEST_F(Frames, TheFilesAreByteForByteThoseOfTheWriterBefore) {
  Result r = Orb({"--headless", "--no-music", "--start", "5700", "--frames", "f"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> names = Names(dir / "f");
  ASSERT_EQ(names, FrameNames(5700, 5772));
  orbtest::Fnv1a digest;
  for (const std::string& name : names) {
    const std::string bytes = ReadFile(dir / "f" / name);
    digest.Mix(bytes.data(), bytes.size());
  }
  EXPECT_EQ(digest.value, 0xc28b9de3373b7832ull);
}

// The width and height of a PNG that decodes to its end; 0 x 0 for one that
// does not.
std::pair<uint32_t, uint32_t> DecodedSize(const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return {0, 0};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  const bool whole = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
  png_image_free(&image);
  return whole ? std::pair{image.width, image.height} : std::pair<uint32_t, uint32_t>{0, 0};
}

// A digest listing's lines, without the panels' ("xray N D", "xrays C D"),
// and the panels' by retrace.
std::string WithoutPanels(const std::string& listing) {
  std::string out;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("xray", 0) != 0) out += line + '\n';
  return out;
}
std::map<int64_t, std::string> PanelLines(const std::string& listing) {
  std::map<int64_t, std::string> panels;
  std::istringstream in(listing);
  for (std::string word, digest; in >> word;) {
    int64_t n = 0;
    if (word == "xray" && in >> n >> digest) panels[n] = digest;
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return panels;
}

// The panel in a 1920 x 1080 frame of --xray (its right quarter, at twice
// its size), as the digest listing gives it: the FNV-1a of its 240 x 540
// RGBA pixels, in hex. Empty when the PNG cannot be read.
std::string PanelDigest(const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return "";
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  const bool whole =
      image.width == 1920 && image.height == 1080 && png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
  png_image_free(&image);
  if (!whole) return "";
  orbtest::Fnv1a d;
  for (int y = 0; y < 540; ++y)
    for (int x = 0; x < 240; ++x) {
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * 2 * 1920 + 1440 + static_cast<size_t>(x) * 2) * 3];
      const uint8_t rgba[4] = {p[0], p[1], p[2], 255};
      d.Mix(rgba, sizeof rgba);
    }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(d.value));
  return hex;
}

// With --xray the frames are the show beside the panel, 1920 x 1080; the
// show's frames and sound are those of a run without it (the same digest
// listing but for the panels' lines), the panel only read from the
// machine; the listing's panel of each frame is the one in its file.
TEST_F(Frames, WithTheXrayTheFramesAre16By9AndTheShowIsTheSame) {
  Result plain = Orb({"--music", "--start", "5795", "--frames", "p", "--digest", "p.txt"});
  ASSERT_EQ(plain.code, 0) << plain.err;
  Result xray = Orb({"--music", "--start", "5795", "--frames", "x", "--digest", "x.txt", "--xray"});
  ASSERT_EQ(xray.code, 0) << xray.err;
  const std::string listing = ReadFile(dir / "x.txt");
  EXPECT_EQ(WithoutPanels(listing), ReadFile(dir / "p.txt"));
  const std::vector<std::string> names = Names(dir / "x");
  EXPECT_EQ(names, FrameNames(5795, 5817));
  EXPECT_EQ(names, Names(dir / "p"));
  for (const std::string& name : names)
    EXPECT_EQ(DecodedSize(dir / "x" / name), (std::pair<uint32_t, uint32_t>{1920, 1080})) << name;
  const std::map<int64_t, std::string> panels = PanelLines(listing);
  ASSERT_EQ(panels.size(), names.size());
  for (const auto& [n, digest] : panels) EXPECT_EQ(PanelDigest(dir / "x" / FrameName(n)), digest) << FrameName(n);
}

// `--xray --digest` alone: the whole show's listing with a panel a frame,
// golden at retraces of the 3D part, the plasma and the greetings (the
// panels the viewer's own test keeps), and otherwise the listing of a run
// without the panel. A change of the panel's drawing on purpose moves both.
TEST_F(Frames, WithTheXrayTheDigestListsThePanelOfEveryFrame) {
  Result plain = Orb({"--headless", "--music", "--digest", "p.txt"});
  ASSERT_EQ(plain.code, 0) << plain.err;
  Result xray = Orb({"--headless", "--music", "--digest", "x.txt", "--xray"});
  ASSERT_EQ(xray.code, 0) << xray.err;
  const std::string listing = ReadFile(dir / "x.txt");
  EXPECT_TRUE(WithoutPanels(listing) == ReadFile(dir / "p.txt"));
  const std::map<int64_t, std::string> panels = PanelLines(listing);
  ASSERT_EQ(panels.size(), 5817u);
  EXPECT_EQ(panels.begin()->first, 0);
  EXPECT_EQ(panels.rbegin()->first, 5816);
  EXPECT_NE(listing.find("\nxrays 5817 "), std::string::npos);
  const std::map<int64_t, std::string> golden = {
      {1500, "0973ba396072d646"},
      {2450, "9ed35a75b2e5b8fc"},
      {3000, "a560bcf9d60b2dab"},
  };
  for (const auto& [n, digest] : golden) EXPECT_EQ(panels.at(n), digest) << "retrace " << n;
}

// Ended by a signal while the frames are written: the run says so and ends
// with 128 + the signal, and the folder is left as it was found (here
// empty), its frames being named only at the end of a run that succeeded.
// Killed, the run leaves its hidden folder of frames, which the next run
// removes when it succeeds.
TEST_F(Frames, ASignalMidwayLeavesTheFirstFramesWhole) {
  struct Case {
    int signal;
    int code;
    std::string says;
  };
  const Case cases[] = {
      {SIGINT, 130, "orb: interrupted"},
      {SIGTERM, 143, "orb: terminated"},
      {SIGKILL, -1, ""},
  };
  for (const Case& c : cases) {
    const char* what = strsignal(c.signal);
    fs::remove_all(dir / "f");
    PtyProgram p({.argv = Line({"--headless", "--no-music", "--frames", "f"}), .dir = dir}, KnownTerminalMode());
    ASSERT_TRUE(p.WaitFor("rendering frame 1 of")) << what << ": " << p.Output();
    p.Signal(c.signal);
    EXPECT_EQ(p.Wait(), c.code) << what << ": " << p.Output();
    EXPECT_NE(p.Output().find(c.says), std::string::npos) << what << ": " << p.Output();
    std::vector<std::string> names = Names(dir / "f");
    if (c.signal != SIGKILL) {
      EXPECT_TRUE(names.empty()) << what << ": " << testing::PrintToString(names);
      continue;
    }
    ASSERT_EQ(names.size(), 1u) << what << ": " << testing::PrintToString(names);
    EXPECT_EQ(names[0].rfind(".frames-", 0), 0u) << names[0];
    Result next = Orb({"--headless", "--no-music", "--key-at", "0", "--frames", "f"});
    EXPECT_EQ(next.code, 0) << next.err;
    names = Names(dir / "f");
    ASSERT_GT(names.size(), 10u);
    EXPECT_EQ(names, FrameNames(0, static_cast<int64_t>(names.size())));
    for (const std::string& name : names) EXPECT_TRUE(Decodes(dir / "f" / name)) << name;
  }
}

// A frame that cannot be written (here: larger than the file size limit,
// while the frames before it are smaller) ends the run with its file and
// the reason, and none of the run's frames are kept.
TEST_F(Frames, AFrameThatCannotBeWrittenEndsTheRunNamingItsFileAndTheReason) {
  const std::vector<std::string> short_show = {"--headless", "--no-music", "--key-at", "0", "--frames"};
  std::vector<std::string> args = short_show;
  args.push_back("reference");
  Result reference = Orb(args);
  ASSERT_EQ(reference.code, 0) << reference.err;
  constexpr rlim_t kLimit = 1500;
  const std::vector<std::string> all = Names(dir / "reference");
  size_t first_too_large = 0;
  while (first_too_large < all.size() && fs::file_size(dir / "reference" / all[first_too_large]) <= kLimit)
    ++first_too_large;
  // Far enough into the run for the threads to be writing several frames.
  ASSERT_GT(first_too_large, 100u);
  ASSERT_LT(first_too_large + 40, all.size());
  bool later_fits = false;
  for (size_t n = first_too_large; n < first_too_large + 40; ++n)
    later_fits = later_fits || fs::file_size(dir / "reference" / all[n]) <= kLimit;
  ASSERT_TRUE(later_fits);

  args = short_show;
  args.push_back("f");
  Result r = Orb(args, {.limits = {{RLIMIT_FSIZE, kLimit}}});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.err, "orb: cannot write f/" + all[first_too_large] + ": File too large\n");
  EXPECT_TRUE(Names(dir / "f").empty()) << testing::PrintToString(Names(dir / "f"));
}

// The same when the show has ended before the failure is known: the few
// frames from the lens's last ones on are all queued at once, and the end
// of the run waits for them. No timeline is kept from a run that failed.
TEST_F(Frames, AFrameThatFailsAfterTheShowEndedFailsTheRun) {
  Result r = Orb({"--headless", "--no-music", "--start", "5760", "--frames", "f", "--timeline", "t.txt"},
                 {.limits = {{RLIMIT_FSIZE, 1000}}});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.err, "orb: cannot write f/frame-005760.png: File too large\n");
  EXPECT_TRUE(Names(dir / "f").empty());
  EXPECT_FALSE(fs::exists(dir / "t.txt"));
}

}  // namespace

// Threads that cannot be made (a limit of processes) leave the frames to
// the show's thread: the same files, not an abort.
TEST_F(Frames, WithoutThreadsTheFramesAreWrittenAllTheSame) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "LeakSanitizer needs a thread of its own, which the limit forbids";
#endif
  Result reference = Orb({"--headless", "--no-music", "--key-at", "0", "--frames", "reference"});
  ASSERT_EQ(reference.code, 0) << reference.err;
  Result r = Orb({"--headless", "--no-music", "--key-at", "0", "--frames", "f"},
                 {.unprivileged = true, .limits = {{RLIMIT_NPROC, 1}}});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> names = Names(dir / "f");
  EXPECT_EQ(names, Names(dir / "reference"));
  for (const std::string& name : names)
    EXPECT_TRUE(ReadFile(dir / "f" / name) == ReadFile(dir / "reference" / name)) << name;
}
