// The `modplay` program as a process, where what it meets comes from outside
// it: the audio device SDL finds, and a module its user may not read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "tests/apps/support/program.h"

namespace {

using namespace apps_testing;

struct ModplayCli : testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("modplay-cli-" + std::to_string(getpid()) + "-" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(BuildDir() / "orb!.mod", dir / "song.mod");
  }
  void TearDown() override { fs::remove_all(dir); }
  Result Modplay(const std::vector<std::string>& args, const EnvChanges& env, bool unprivileged = false) {
    std::vector<std::string> argv = {(BuildDir() / "modplay").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram({.argv = argv, .dir = dir, .env = env, .unprivileged = unprivileged});
  }
};

TEST_F(ModplayCli, WithoutAnAudioDeviceItSaysSoOnceAndFails) {
  // Playing sound is all it does: no device, no run. A driver SDL does not
  // have, and one that cannot open its output.
  struct Case {
    EnvChanges env;
    int code;
    std::string says;
  };
  const Case cases[] = {
      {{{"SDL_AUDIODRIVER", "nonexistent"}}, 1, "modplay: no audio device: Audio target 'nonexistent' not available\n"},
      {{{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "/proc/modplay.raw"}}, 1, "modplay: no audio device: "},
      {{{"SDL_AUDIODRIVER", "dummy"}}, 0, ""},
  };
  for (const Case& c : cases) {
    Result r = Modplay({"song.mod", "--seconds", "0.2"}, c.env);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.code == 0 ? 0 : 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(ModplayCli, AModuleItsUserMayNotReadIsNamed) {
  // Root reads any file: the program runs as an unprivileged user then.
  fs::permissions(dir / "song.mod", fs::perms::none);
  Result r = Modplay({"song.mod", "--wav", "out.wav"}, {}, true);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "modplay: cannot open song.mod: Permission denied\n");
  EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

}  // namespace
