// `orb` and `modplay` as processes started in a hostile place: standard
// streams closed, inputs that are not files, a small stack or address
// space, names that would break a message, an output that fills up.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/apps/support/program.h"

namespace {

using namespace apps_testing;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

struct Hostile : testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("orb-hostile-" + std::to_string(getpid()) + "-" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(BuildDir() / "orb!.mod", dir / "song.mod");
  }
  void TearDown() override { fs::remove_all(dir); }

  Result Run(const std::string& program, const std::vector<std::string>& args, Spawn spawn = {}) {
    spawn.argv = {(BuildDir() / program).string()};
    spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
    spawn.dir = dir;
    if (spawn.timeout == 0) spawn.timeout = kHangGuard;
    return RunProgram(spawn);
  }
  // A shell command line run in the folder, with the programs found by name.
  Result Shell(const std::string& line) {
    return RunProgram({.argv = {"/bin/sh", "-c", line},
                       .dir = dir,
                       .env = {{"PATH", BuildDir().string() + ":/usr/bin:/bin"}},
                       .timeout = kHangGuard});
  }
  // The files the programs leave in the folder, besides the module.
  std::vector<std::string> Left() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string n = e.path().filename().string();
      if (n != "song.mod" && n != "stdout.txt" && n != "stderr.txt") names.push_back(n);
    }
    return names;
  }
};

// A closed descriptor 0, 1 or 2 is not taken by the first file opened: the
// WAV holds the sound alone, as in a run with every stream open.
TEST_F(Hostile, ClosedStandardStreamsLeaveTheOutputsAsTheyAre) {
  fs::copy_file(dir / "song.mod", dir / "orb!.mod");
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::vector<int> closed;
  };
  const std::vector<std::string> orb = {"--headless", "--music", "--wav", "o.wav"};
  const std::vector<std::string> modplay = {"song.mod", "--wav", "o.wav", "--seconds", "3"};
  const Case cases[] = {
      {"orb", orb, {1}},       {"orb", orb, {0}},         {"orb", orb, {2}},
      {"orb", orb, {0, 1, 2}}, {"modplay", modplay, {1}}, {"modplay", modplay, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.program, c.args).code, 0) << c.program;
    std::string reference = ReadFile(dir / "o.wav");
    fs::remove(dir / "o.wav");
    Result r = Run(c.program, c.args, {.closed_fds = c.closed});
    std::string name = std::string(c.program) + " with " + std::to_string(c.closed.size()) + " closed, first " +
                       std::to_string(c.closed[0]);
    EXPECT_EQ(r.code, 0) << name << ": " << r.err;
    EXPECT_TRUE(ReadFile(dir / "o.wav") == reference) << name;
    fs::remove(dir / "o.wav");
  }
}

// What is not a regular file is refused at once, named with what it is: a
// FIFO without a writer does not hang, a device is not read as an endless
// module. modplay fails; the show runs silent and says why.
TEST_F(Hostile, InputsThatAreNotFilesAreRefusedAtOnce) {
  struct Case {
    const char* name;
    std::string target;  // what the input is: "fifo", "folder", or a path it links to
    std::string modplay_says;
    std::string orb_says;
  };
  const Case cases[] = {
      {"FIFO", "fifo", "a FIFO, not a file", "a FIFO, not a file"},
      {"/dev/zero", "/dev/zero", "a device, not a file", "a device, not a file"},
      {"/dev/urandom", "/dev/urandom", "a device, not a file", "a device, not a file"},
      {"folder", "folder", "cannot open IN: Is a directory", "Is a directory"},
      {"/proc file", "/proc/self/status", "a file of the system without a size, not a file",
       "a file of the system without a size, not a file"},
  };
  for (const Case& c : cases) {
    for (const char* in : {"in.mod", "orb!.mod"}) {
      fs::path p = dir / in;
      if (c.target == "fifo") {
        ASSERT_EQ(mkfifo(p.c_str(), 0644), 0);
      } else if (c.target == "folder") {
        fs::create_directory(p);
      } else {
        fs::create_symlink(c.target, p);
      }
    }
    std::string says = c.modplay_says;
    if (says.rfind("cannot", 0) == 0)
      says.replace(says.find("IN"), 2, "in.mod");
    else
      says = "in.mod: " + says;
    for (bool info : {true, false}) {
      Result m = Run("modplay", {"in.mod", "--wav", "o.wav", info ? "--info" : "--seconds=1"});
      EXPECT_EQ(m.code, 1) << c.name;
      EXPECT_EQ(m.err, "modplay: " + says + "\n") << c.name;
      EXPECT_EQ(m.out, "") << c.name;
    }
    Result o = Run("orb", {"--headless", "--music", "--wav", "o.wav", "--timeline", "t.txt"});
    EXPECT_EQ(o.code, 0) << c.name << ": " << o.err;
    EXPECT_EQ(o.err, c.orb_says.empty() ? "" : "orb: orb!.mod: " + c.orb_says + "; the show goes on without music\n")
        << c.name;
    // The show without music ends at 5772 retraces; its module fades out later.
    EXPECT_NE(ReadFile(dir / "t.txt").find("\ngraphics 0 5772\n"), std::string::npos) << c.name;
    for (const std::string& n : Left()) fs::remove_all(dir / n);
  }
}

// A module from a pipe is read once, whole: the signature is the module's,
// as from the file itself; a pipe that goes on and on is cut short.
TEST_F(Hostile, ModplayReadsAModuleFromAPipeOnce) {
  Result file = Run("modplay", {"song.mod", "--info"});
  ASSERT_EQ(file.code, 0) << file.err;
  ASSERT_NE(file.out.find("signature: M.K.\n"), std::string::npos) << file.out;
  for (const char* line :
       {"cat song.mod | modplay /dev/stdin --info", "cat song.mod | modplay - --info", "modplay - --info <song.mod"}) {
    Result r = Shell(line);
    EXPECT_EQ(r.code, 0) << line << ": " << r.err;
    // All but the first line, which names the file as given.
    EXPECT_EQ(r.out.substr(r.out.find('\n')), file.out.substr(file.out.find('\n'))) << line;
  }
  ASSERT_EQ(Run("modplay", {"song.mod", "--wav", "file.wav", "--seconds", "2"}).code, 0);
  Result piped = Shell("cat song.mod | modplay - --wav pipe.wav --seconds 2");
  EXPECT_EQ(piped.code, 0) << piped.err;
  EXPECT_TRUE(ReadFile(dir / "pipe.wav") == ReadFile(dir / "file.wav"));
  Result endless = Shell("head -c 70000000 /dev/zero | modplay - --info");
  EXPECT_EQ(endless.code, 1);
  EXPECT_EQ(endless.err, "modplay: -: more than 64 MiB, too large\n");
}

// With a stack of 1 MiB the runs go as with the usual 8 MiB.
TEST_F(Hostile, ASmallStackIsEnough) {
  fs::copy_file(dir / "song.mod", dir / "orb!.mod");
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* output;
  };
  const Case cases[] = {
      {"orb", {"--headless", "--no-music", "--timeline", "o.txt"}, "o.txt"},
      {"orb", {"--headless", "--music", "--wav", "o.wav"}, "o.wav"},
      {"modplay", {"song.mod", "--wav", "o.wav", "--force", "--seconds", "3"}, "o.wav"},
      {"modplay", {"song.mod", "--info"}, "stdout.txt"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.program, c.args).code, 0) << c.program;
    std::string reference = ReadFile(dir / c.output);
    fs::remove(dir / c.output);
    Result r = Run(c.program, c.args, {.limits = {{RLIMIT_STACK, rlim_t{1} << 20}}});
    EXPECT_EQ(r.code, 0) << c.program << " " << c.args[0] << ": " << r.err;
    EXPECT_TRUE(ReadFile(dir / c.output) == reference) << c.program << " " << c.args[0];
  }
}

// Out of memory in the host is one message and exit 1, not an abort.
TEST_F(Hostile, OutOfMemoryIsOneMessage) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit";
  fs::copy_file(dir / "song.mod", dir / "orb!.mod");
  struct Case {
    const char* program;
    std::vector<std::string> args;
    rlim_t address_space_mb;  // enough to start, too little to play
  };
  // modplay, which loads no SDL when it renders to a file, needs much less.
  for (const Case& c : {Case{"orb", {"--headless", "--music", "--wav", "o.wav", "--force"}, 25},
                        Case{"modplay", {"song.mod", "--wav", "o.wav", "--force"}, 8}}) {
    WriteFile(dir / "o.wav", "earlier");
    const std::map<int, rlim_t> limits = {{RLIMIT_AS, c.address_space_mb << 20}, {RLIMIT_CORE, 0}};
    Result r = Run(c.program, c.args, {.limits = limits});
    EXPECT_EQ(r.code, 1) << c.program << ": " << r.err;
    EXPECT_NE(r.err.find(std::string(c.program) + ": out of memory\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
    // The earlier output stays as it was, and no temporary file is left.
    EXPECT_EQ(ReadFile(dir / "o.wav"), "earlier") << c.program;
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_NE(e.path().filename().string().front(), '.') << c.program << " left " << e.path();
  }
}

// A name cannot forge a line or reach the terminal as a sequence: control
// characters and bytes that are not UTF-8 show as \xNN, UTF-8 stays.
TEST_F(Hostile, NamesInMessagesAreEscaped) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"a\nmodplay: done", "a\\x0Amodplay: done"},
      {"\x1b[2J\x1b]0;title\x07.mod", "\\x1B[2J\\x1B]0;title\\x07.mod"},
      {"bad\xff\xc3.mod", "bad\\xFF\\xC3.mod"},
      {"caf\xc3\xa9.mod", "caf\xc3\xa9.mod"},
  };
  for (const Case& c : cases) {
    Result m = Run("modplay", {c.name, "--info"});
    EXPECT_EQ(m.code, 1);
    EXPECT_EQ(m.err, "modplay: cannot open " + c.shown + ": No such file or directory\n") << c.shown;
    Result o = Run("orb", {"--headless", "--timeline", c.name + "/t.txt"});
    EXPECT_EQ(o.code, 1);
    Result option = Run("orb", {"--" + c.name});
    EXPECT_EQ(option.code, 2);
    for (const Result* r : {&o, &option}) {
      EXPECT_EQ(r->err.find('\n'), r->err.size() - 1) << r->err;
      EXPECT_NE(r->err.find(c.shown), std::string::npos) << r->err;
    }
  }
}

// What standard output does not take fails the run.
TEST_F(Hostile, AFullStandardOutputFailsTheRun) {
  fs::copy_file(dir / "song.mod", dir / "orb!.mod");
  struct Case {
    std::string line;
    std::string says;
  };
  const Case cases[] = {
      {"modplay song.mod --info", "modplay: standard output: No space left on device\n"},
      {"modplay --help", "modplay: standard output: No space left on device\n"},
      {"orb --version", "orb: standard output: No space left on device\n"},
      {"orb --headless --no-music", "orb: standard output: No space left on device\n"},
  };
  for (const Case& c : cases) {
    Result r = Shell(c.line + " >/dev/full");
    EXPECT_EQ(r.code, 1) << c.line;
    EXPECT_EQ(r.err, c.says) << c.line;
  }
}

}  // namespace

namespace {

// What used to end well without a word: each is a message and an exit code
// that is not 0. Run by sh in the test's folder.
TEST_F(Hostile, FailuresAreNeverToldAsSuccess) {
  const std::string orb = (BuildDir() / "orb").string(), modplay = (BuildDir() / "modplay").string();
  struct Case {
    std::string line;
    int code;  // of the program (sh gives it back)
    std::string says;
  };
  const Case cases[] = {
      // The end text to a pipe that closed: the shell's code for SIGPIPE.
      {"set -o pipefail 2>/dev/null || exit 77; " + orb + " --headless --no-music | head -c 100 >/dev/null", 141,
       "orb: the output was closed"},
      {modplay + " song.mod --seconds 1 --wav - >&-", 1, "standard output is closed"},
      {orb + " --headless --music --module - --key-at 0 <&-", 1, "standard input is closed"},
      {modplay + " - <&-", 1, "standard input is closed"},
      // A module the player would take for a song of silence.
      {": > empty.mod; " + orb + " --headless --music --module empty.mod", 1, "orb: empty.mod: the file is empty"},
      {"echo 'not music at all' > notes.txt; " + orb + " --headless --music --module notes.txt", 1,
       "orb: notes.txt: not a MOD module (no known signature"},
      {"echo 'not music at all' | " + orb + " --headless --music --module -", 1, "orb: -: not a MOD module"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Result r = RunProgram({.argv = {"/bin/bash", "-c", c.line}, .dir = dir, .timeout = 120});
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// A signal while a module is read from a pipe whose writer stays ends the
// run at once, told as the signal, not as an empty file once the writer
// has gone.
TEST_F(Hostile, ASignalWhileAModuleIsReadFromAPipeEndsTheRun) {
  for (const std::string program : {"modplay", "orb"}) {
    SCOPED_TRACE(program);
    const std::string line = program == "modplay" ? (BuildDir() / "modplay").string() + " -"
                                                  : (BuildDir() / "orb").string() + " --headless --music --module -";
    // The test's shell holds the FIFO open as its writer, and signals the
    // program once the program waits in read(2), as /proc tells.
    const std::string script = "rm -f in; mkfifo in; exec 3<>in; " + line +
                               " < in & p=$!; "
                               "until read -r call rest < /proc/$p/syscall && [ \"$call\" = 0 ]; do :; done; "
                               "kill -TERM $p; wait $p; e=$?; exec 3>&-; exit $e";
    Result r = RunProgram({.argv = {"/bin/bash", "-c", script}, .dir = dir, .timeout = 60});
    EXPECT_EQ(r.code, 143) << r.err;
    EXPECT_NE(r.err.find("terminated"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("empty"), std::string::npos) << r.err;
  }
}

}  // namespace
