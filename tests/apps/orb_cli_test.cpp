#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Result {
  int code = -1;
  std::string out, err;
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

fs::path BuildDir() {
  const char* b = std::getenv("ORB_BUILD_DIR");
  return b ? fs::path(b) : fs::current_path();
}

// Runs build/orb with `args` in `dir`, with stdin from /dev/null and no display.
Result RunOrb(const std::vector<std::string>& args, const fs::path& dir, const std::string& path_env = "") {
  fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
  std::vector<std::string> all = {(BuildDir() / "orb").string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
    if (!path_env.empty() && v.rfind("PATH=", 0) == 0) continue;
    env_store.push_back(v);
  }
  if (!path_env.empty()) env_store.push_back("PATH=" + path_env);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  pid_t pid;
  Result r;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

struct OrbCli : testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("orb-cli-" + std::to_string(getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(OrbCli, HeadlessRunWritesTheTextsAndTheTimeline) {
  Result r = RunOrb({"--headless", "--no-music", "--timeline", "t.txt"}, dir);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Do you want music? "), std::string::npos);
  EXPECT_NE(r.out.find("Don't blame me for sloppy code!\nThis is the best I can do in 3 days!\n"), std::string::npos);
  std::string t = ReadFile(dir / "t.txt");
  EXPECT_EQ(t.rfind("TitleZoomPart 0 232\n", 0), 0u) << t;
  EXPECT_NE(t.find("LensPart 4311 5772\ngraphics 0 5772\n"), std::string::npos) << t;
}

TEST_F(OrbCli, AnswerFromStandardInputAndKeysAtRetraces) {
  // stdin is /dev/null: the question gets no key and the music stays off.
  Result r = RunOrb({"--headless", "--key-at", "10", "--frames", "f", "--timeline", "t.txt"}, dir);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(ReadFile(dir / "t.txt").find("graphics 0 1984\n"), std::string::npos);
  size_t pngs = 0;
  for (const auto& e : fs::directory_iterator(dir / "f")) pngs += e.path().extension() == ".png";
  EXPECT_EQ(pngs, 1984u);
  EXPECT_EQ(ReadFile(dir / "f" / "frame-000000.png").substr(1, 3), "PNG");
}

TEST_F(OrbCli, TooLittleHeapIsRuntimeError203) {
  Result r = RunOrb({"--headless", "--no-music", "--heap-budget", "100000"}, dir);
  EXPECT_EQ(r.code, 203);
  EXPECT_NE(r.err.find("Runtime error 203 at AllocatePages"), std::string::npos) << r.err;
}

TEST_F(OrbCli, StatsComeAtTheEndOfEveryRun) {
  Result r = RunOrb({"--headless", "--no-music", "--stats"}, dir);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("orb: stats: 5772 frames, rendered in virtual time, where no frame can be late: 0 missed\n"
                       "orb: stats: CPU per frame: median "),
            std::string::npos)
      << r.err;
  // A run that ends early still reports, after saying why it ended.
  Result e = RunOrb({"--headless", "--no-music", "--stats", "--heap-budget", "100000"}, dir);
  EXPECT_EQ(e.code, 203);
  size_t why = e.err.find("Runtime error 203"), stats = e.err.find("orb: stats: ");
  ASSERT_NE(stats, std::string::npos) << e.err;
  EXPECT_LT(why, stats) << e.err;
}

TEST_F(OrbCli, BadCommandLinesAreRefusedWithAReason) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  for (const Case& c : {Case{{"--bogus"}, "unknown option '--bogus'"}, Case{{"--key-at", "x"}, "--key-at"},
                        Case{{"--gus-port", "0x999"}, "--gus-port"}, Case{{"--timeline"}, "needs a value"},
                        Case{{"--record", "a.avi"}, "unsupported video type"}}) {
    Result r = RunOrb(c.args, dir);
    EXPECT_NE(r.code, 0) << c.args[0];
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST_F(OrbCli, RecordingWithoutFfmpegSaysWhatIsMissing) {
  Result r = RunOrb({"--record", "show.mp4", "--no-music"}, dir, "/nonexistent");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("ffmpeg"), std::string::npos) << r.err;
}

}  // namespace
