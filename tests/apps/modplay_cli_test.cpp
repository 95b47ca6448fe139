// The `modplay` program as a process, where what it meets comes from outside
// it: the audio device SDL finds, and a module its user may not read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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
  // A shell command line run in the folder, with modplay found by name.
  Result Shell(const std::string& line) {
    return RunProgram({.argv = {"/bin/sh", "-c", line},
                       .dir = dir,
                       .env = {{"PATH", BuildDir().string() + ":/usr/bin:/bin"}, {"PYTHONIOENCODING", "utf-8"}},
                       .timeout = kHangGuard});
  }
  Result Modplay(const std::vector<std::string>& args, const EnvChanges& env, bool unprivileged = false) {
    std::vector<std::string> argv = {(BuildDir() / "modplay").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram({.argv = argv, .dir = dir, .env = env, .unprivileged = unprivileged});
  }
};

TEST_F(ModplayCli, WithoutAnAudioDeviceItSaysSoOnceAndFails) {
  // Playing sound is all it does: no device, no run. A driver SDL does not
  // have, one that cannot open its output, and ALSA with no such device
  // (ALSA's own lines of complaint are not shown).
  struct Case {
    EnvChanges env;
    int code;
    std::string says;
  };
  const Case cases[] = {
      {{{"SDL_AUDIODRIVER", "nonexistent"}},
       1,
       "modplay: no audio device: Audio target 'nonexistent' not available (to write a file instead, use --wav "
       "FILE)\n"},
      {{{"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "no-such-device"}}, 1, "modplay: no audio device: "},
      {{{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "/proc/modplay.raw"}}, 1, "modplay: no audio device: "},
      {{{"SDL_AUDIODRIVER", "dummy"}}, 0, "song.mod: orb! theme (M.K. 31-sample, 4 channels)\n"},
  };
  for (const Case& c : cases) {
    Result r = Modplay({"song.mod", "--seconds", "0.2"}, c.env);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
    // One line: the reason, or the title of the file played.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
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

bool Installed(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

TEST_F(ModplayCli, WavToStandardOutputIsAStreamThatSoxReads) {
  if (!Installed("sox")) GTEST_SKIP() << "sox is not installed: the WAV stream is not read back";
  ASSERT_EQ(Modplay({"song.mod", "--wav", "file.wav", "--seconds", "2", "--rate", "8000"}, {}).code, 0);
  // Only the WAV goes to the pipe; the messages (here, the title line) to
  // stderr.
  // The stream's sizes are those of one of unknown length, which sox takes
  // with a warning of an early end.
  Result r = Shell(
      "modplay song.mod --wav - --seconds 2 --rate 8000 2>err.txt | "
      "sox -t wav - -t raw -e signed -b 16 -c 2 out.raw || echo sox failed; cat err.txt");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "song.mod: orb! theme (M.K. 31-sample, 4 channels)\n") << r.err;
  const std::string file = ReadFile(dir / "file.wav");
  ASSERT_EQ(file.size(), 44u + 4 * 16000);
  EXPECT_TRUE(ReadFile(dir / "out.raw") == file.substr(44));
  // A terminal takes no WAV.
  PtyProgram p({.argv = {(BuildDir() / "modplay").string(), "song.mod", "--wav", "-"}, .dir = dir},
               KnownTerminalMode());
  EXPECT_EQ(p.Wait(), 2);
  EXPECT_NE(p.Output().find("modplay: --wav -: standard output is a terminal"), std::string::npos) << p.Output();
}

TEST_F(ModplayCli, InfoAsJsonIsAnObjectALineThatPythonReads) {
  if (!Installed("python3")) GTEST_SKIP() << "python3 is not installed: the JSON is not read back";
  // Names with a quote, a backslash, a Latin-1 letter and a control
  // character, in a file whose own name is UTF-8.
  std::string song = ReadFile(dir / "song.mod");
  const std::string title = std::string("say \"hi\"\\\xe9\x01", 12);
  song.replace(0, 20, title + std::string(20 - title.size(), '\0'));
  song.replace(20, 22, std::string("tab\there\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22));
  WriteFile(dir / "m\xc3\xbcsik.mod", song);
  WriteFile(dir / "notes.txt", std::string(2000, 'x'));
  Result r = Shell(
      "modplay --info --json song.mod notes.txt m\xc3\xbcsik.mod >info.json 2>err.txt; echo $?; cat err.txt; "
      "python3 -c 'import json, sys\n"
      "for line in sys.stdin:\n"
      "  o = json.loads(line)\n"
      "  s = o[\"samples\"]\n"
      "  print(ascii([o[\"file\"], o[\"title\"], o[\"format\"], o[\"signature\"], o[\"channels\"], "
      "o[\"song_length\"], o[\"positions_played\"], len(s), s[0][\"number\"], s[0][\"name\"], "
      "s[0][\"length\"]]))' <info.json");
  EXPECT_EQ(
      r.out,
      "1\n"
      "modplay: notes.txt: not a MOD module (no known signature, and sample 1's finetune 120 is not 0..15)\n"
      "['song.mod', 'orb! theme', '31-sample', 'M.K.', 4, 12, 12, 31, 1, 'kick', 4972]\n"
      "['m\\xfcsik.mod', 'say \"hi\"\\\\\\xe9\\x01', '31-sample', 'M.K.', 4, 12, 12, 31, 1, 'tab\\there', 4972]\n")
      << r.err;
}

}  // namespace
