// The build installed as a user or a package installs it (DESTDIR, prefix
// /usr), and the installed orb run from elsewhere: it finds its module in
// the data folder beside its bin folder, and says where it looked when
// there is none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/apps/support/program.h"

namespace {

using namespace apps_testing;

// The root-mean-square of a 16-bit WAV file's samples (0: silence or no
// samples).
double Rms(const fs::path& wav) {
  std::string bytes = ReadFile(wav);
  double sum = 0;
  size_t count = 0;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2, ++count) {
    auto v = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
    sum += static_cast<double>(v) * v;
  }
  return count ? std::sqrt(sum / static_cast<double>(count)) : 0;
}

struct Installed : testing::Test {
  static fs::path root;  // the DESTDIR
  static Result install;
  fs::path dir;  // a fresh folder without a module, to run orb from

  static void SetUpTestSuite() {
    root = fs::temp_directory_path() / ("orb-install-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    // The component by name: the build's install_manifest.txt, which
    // `make uninstall` reads, stays the one of the user's own install.
    install =
        RunProgram({.argv = {ORB_CMAKE, "--install", BuildDir().string(), "--component", "orb", "--prefix", "/usr"},
                    .dir = root,
                    .env = {{"DESTDIR", (root / "dest").string()}}});
  }
  static void TearDownTestSuite() { fs::remove_all(root); }
  void SetUp() override {
    ASSERT_EQ(install.code, 0) << install.err;
    dir = root / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
  }
  static fs::path Usr() { return root / "dest" / "usr"; }
  Result Orb(const fs::path& program, std::vector<std::string> args) {
    args.insert(args.begin(), program.string());
    return RunProgram({.argv = args, .dir = dir, .timeout = kHangGuard});
  }
};
fs::path Installed::root;
Result Installed::install;

TEST_F(Installed, EveryFileGoesToItsPlaceBelowThePrefix) {
  for (const char* file :
       {"bin/orb", "bin/modplay", "share/orb/orb!.mod", "share/man/man6/orb.6.gz", "share/man/man1/modplay.1.gz",
        "share/applications/orb.desktop", "share/metainfo/io.github.vexa.orb.metainfo.xml",
        "share/icons/hicolor/scalable/apps/orb.svg", "share/doc/orb/copyright", "share/doc/orb/changelog.Debian.gz"})
    EXPECT_TRUE(fs::is_regular_file(Usr() / file)) << file;
  EXPECT_EQ(access((Usr() / "bin/orb").c_str(), X_OK), 0);
  EXPECT_EQ(ReadFile(Usr() / "share/orb/orb!.mod"), ReadFile(BuildDir() / "orb!.mod"));
  // The icons are PNG images of their size, the ones the build drew.
  EXPECT_TRUE(ReadFile(Usr() / "share/icons/hicolor/scalable/apps/orb.svg") ==
              ReadFile(BuildDir() / "icons/scalable/orb.svg"));
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    std::string png = ReadFile(Usr() / "share/icons/hicolor" / folder / "apps/orb.png");
    EXPECT_TRUE(png == ReadFile(BuildDir() / "icons" / folder / "orb.png")) << size;
    ASSERT_GE(png.size(), 24u) << size;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << size;
    auto be32 = [&png](size_t at) {
      return (static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24) | (static_cast<uint8_t>(png[at + 1]) << 16) |
             (static_cast<uint8_t>(png[at + 2]) << 8) | static_cast<uint8_t>(png[at + 3]);
    };
    EXPECT_EQ(be32(16), static_cast<uint32_t>(size));
    EXPECT_EQ(be32(20), static_cast<uint32_t>(size));
  }
}

TEST_F(Installed, RunFromAnotherFolderItPlaysTheInstalledModule) {
  Result r = Orb(Usr() / "bin/orb", {"--headless", "--music", "--wav", "out.wav"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_GT(Rms(dir / "out.wav"), 500.0) << "the installed show is silent";
  // Without music the same show is silence.
  r = Orb(Usr() / "bin/orb", {"--headless", "--no-music", "--wav", "quiet.wav"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Rms(dir / "quiet.wav"), 0.0);
}

TEST_F(Installed, TheModuleUsedIsTheOneTheOutputsAreCheckedAgainst) {
  const fs::path module = Usr() / "share/orb/orb!.mod";
  const std::string bytes = ReadFile(module);
  Result r = Orb(Usr() / "bin/orb", {"--headless", "--music", "--wav", module.string()});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(r.err,
            "orb: --wav " + module.string() + " and the show's module " + module.string() + " are the same file\n");
  EXPECT_TRUE(ReadFile(module) == bytes);
  // --module names the module, also for the check.
  fs::copy_file(module, dir / "mine.mod");
  r = Orb(Usr() / "bin/orb", {"--headless", "--music", "--module", "mine.mod", "--timeline", "mine.mod"});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(r.err, "orb: --timeline mine.mod and --module mine.mod are the same file\n");
  r = Orb(Usr() / "bin/orb", {"--headless", "--music", "--module", "mine.mod", "--wav", "mine.wav"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_GT(Rms(dir / "mine.wav"), 500.0);
  // One that cannot be read stops the run before the show.
  for (const char* bad : {"absent.mod", "."}) {
    r = Orb(Usr() / "bin/orb", {"--headless", "--no-music", "--module", bad});
    EXPECT_EQ(r.code, 1) << bad;
    EXPECT_EQ(r.err, std::string("orb: ") + bad + ": " +
                         (bad[0] == '.' ? "Is a directory" : "No such file or directory") + "\n");
    EXPECT_EQ(r.out, "") << bad;
  }
}

// A copy of the program without its data: one line names every place it
// looked in, in order, and the show goes on silently.
TEST_F(Installed, WithoutAModuleOneLineSaysWhereItLooked) {
  const std::string installed = std::string(ORB_INSTALLED_DATA) + "/orb!.mod";
  if (fs::exists(installed)) GTEST_SKIP() << installed << " is installed on this machine: it would be found";
  fs::create_directories(dir / "tree/bin");
  fs::create_directories(dir / "alone");
  fs::copy_file(Usr() / "bin/orb", dir / "tree/bin/orb");
  fs::copy_file(Usr() / "bin/orb", dir / "alone/orb");
  struct Case {
    fs::path program;
    std::vector<std::string> tried;
  };
  const Case cases[] = {
      {dir / "tree/bin/orb",
       {"./orb!.mod", (dir / "tree/bin/orb!.mod").string(), (dir / "tree/share/orb/orb!.mod").string(), installed}},
      {dir / "alone/orb", {"./orb!.mod", (dir / "alone/orb!.mod").string(), installed}},
  };
  for (const Case& c : cases) {
    Result r = Orb(c.program, {"--headless", "--music", "--wav", "silent.wav", "--force"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::string line = "orb: no music module: tried";
    for (size_t i = 0; i < c.tried.size(); ++i) line += (i ? ", " : " ") + c.tried[i];
    EXPECT_EQ(r.err, line + "\n");
    EXPECT_NE(r.out.find("See you all at"), std::string::npos);
    EXPECT_EQ(Rms(dir / "silent.wav"), 0.0);
  }
  // Started in its own folder, that folder is the current one.
  Result r = RunProgram(
      {.argv = {(dir / "alone/orb").string(), "--headless", "--music", "--key-at", "0"}, .dir = dir / "alone"});
  EXPECT_EQ(r.err, "orb: no music module: tried ./orb!.mod, " + installed + "\n");
  // No music asked for, nothing said.
  r = Orb(dir / "alone/orb", {"--headless", "--no-music", "--key-at", "0"});
  EXPECT_EQ(r.err, "");
}

// Asked at the question, the line comes after the answer, and only for y.
TEST_F(Installed, TheAnswerYesToTheQuestionIsMusicAskedFor) {
  const std::string installed = std::string(ORB_INSTALLED_DATA) + "/orb!.mod";
  if (fs::exists(installed)) GTEST_SKIP() << installed << " is installed on this machine: it would be found";
  fs::copy_file(Usr() / "bin/orb", dir / "orb");
  for (const char* answer : {"y", "n"}) {
    PtyProgram p({.argv = {(dir / "orb").string(), "--headless", "--key-at", "0"}, .dir = dir}, KnownTerminalMode());
    ASSERT_TRUE(p.WaitFor("Do you want music? ")) << p.Output();
    EXPECT_EQ(p.Output().find("no music module"), std::string::npos) << "told before the answer";
    p.Type(answer);
    EXPECT_EQ(p.Wait(), 0) << p.Output();
    size_t said = p.Output().find("orb: no music module: tried ./orb!.mod, " + installed + "\r\n");
    EXPECT_EQ(said != std::string::npos, answer[0] == 'y') << answer << ": " << p.Output();
  }
}

}  // namespace
