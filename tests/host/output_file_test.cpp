// An output written through host::OutputFile where another user or another
// process could have a say: links planted in shared folders, files the
// writer may not write, files of other owners, standard output by its
// device names, a folder replaced during the run. Each case runs in a child
// process of its own (as root or as nobody), so that its user and its
// descriptors are its own.
#include "host/os/output_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "host/video/frame_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr const char* kOld = "the earlier file\n";
constexpr const char* kNew = "the new output\n";

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const fs::path& p, const std::string& text, mode_t mode = 0644, uid_t owner = 0) {
  std::ofstream(p, std::ios::binary) << text;
  chmod(p.c_str(), mode);
  if (chown(p.c_str(), owner, owner) != 0) ADD_FAILURE() << "chown " << p;
}

// Whether a hidden temporary file is left in `folder`.
bool HoldsTemporary(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind(".", 0) == 0) return true;
  return false;
}

// `body` in a child process as user `uid`; its exit code (0 when it wrote
// what it wanted), and what it said, through a pipe.
struct ChildResult {
  int code = -1;
  std::string said;
};
ChildResult InChild(uid_t uid, const std::function<std::string()>& body) {
  int report[2];
  if (pipe(report) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) _exit(99);
    std::string said = body();
    if (write(report[1], said.data(), said.size()) < 0) _exit(98);
    _exit(said.empty() ? 0 : 1);
  }
  close(report[1]);
  ChildResult r;
  char buffer[4096];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) r.said.append(buffer, static_cast<size_t>(n));
  close(report[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Writes kNew to `path` and commits it; empty when that worked, else the
// reason.
std::string WriteOutput(const std::string& path) {
  host::OutputFile out;
  std::string error;
  if (!out.Open(path, &error)) return error;
  out.Write(kNew, std::strlen(kNew));
  if (!out.Commit(&error)) return error;
  return "";
}

struct OutputFileCases : testing::Test {
  fs::path dir;
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the cases need root, to act as two users";
    dir = fs::temp_directory_path() / ("orb-output-file-" + std::to_string(getpid()) + "-" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    chmod(dir.c_str(), 0755);  // nobody may reach what is inside
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  // A folder as /tmp is: sticky, writable by all, root's.
  fs::path SharedFolder() {
    fs::path shared = dir / "shared";
    fs::create_directories(shared);
    chmod(shared.c_str(), 01777);
    return shared;
  }
  // A link that nobody made.
  void PlantLink(const fs::path& link, const fs::path& target) {
    fs::create_symlink(target, link);
    if (lchown(link.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "lchown " << link;
  }
};

TEST_F(OutputFileCases, WhatAnotherUserOrTheFileItselfForbidsIsNotWritten) {
  struct Case {
    const char* what;
    std::function<std::string(OutputFileCases&)> setup;  // the output's path
    uid_t writer;
    bool written;
    std::function<void(OutputFileCases&)> check;
  };
  const Case cases[] = {
      {"root through a link that nobody planted in a shared folder, to root's file",
       [](OutputFileCases& t) {
         Write(t.dir / "root-file", kOld, 0600);
         t.PlantLink(t.SharedFolder() / "x", t.dir / "root-file");
         return (t.dir / "shared" / "x").string();
       },
       0, false,
       [](OutputFileCases& t) {
         EXPECT_EQ(Read(t.dir / "root-file"), kOld);
         EXPECT_FALSE(HoldsTemporary(t.dir));
       }},
      {"root through a link to nothing that nobody planted in a shared folder",
       [](OutputFileCases& t) {
         t.PlantLink(t.SharedFolder() / "x", t.dir / "made-by-root");
         return (t.dir / "shared" / "x").string();
       },
       0, false, [](OutputFileCases& t) { EXPECT_FALSE(fs::exists(t.dir / "made-by-root")); }},
      {"root through its own link in a shared folder",
       [](OutputFileCases& t) {
         Write(t.dir / "root-file", kOld, 0600);
         fs::create_symlink(t.dir / "root-file", t.SharedFolder() / "mine");
         return (t.dir / "shared" / "mine").string();
       },
       0, true,
       [](OutputFileCases& t) {
         EXPECT_EQ(Read(t.dir / "root-file"), kNew);
         EXPECT_TRUE(fs::is_symlink(t.dir / "shared" / "mine"));
       }},
      {"nobody over its own read-only file",
       [](OutputFileCases& t) {
         fs::create_directories(t.dir / "own");
         chown((t.dir / "own").c_str(), kNobody, kNobody);
         Write(t.dir / "own" / "ro", kOld, 0444, kNobody);
         return (t.dir / "own" / "ro").string();
       },
       kNobody, false,
       [](OutputFileCases& t) {
         EXPECT_EQ(Read(t.dir / "own" / "ro"), kOld);
         EXPECT_FALSE(HoldsTemporary(t.dir / "own"));
       }},
      {"root over nobody's file: its owner and mode are kept",
       [](OutputFileCases& t) {
         Write(t.dir / "theirs", kOld, 0640, kNobody);
         return (t.dir / "theirs").string();
       },
       0, true,
       [](OutputFileCases& t) {
         struct stat st {};
         ASSERT_EQ(stat((t.dir / "theirs").c_str(), &st), 0);
         EXPECT_EQ(Read(t.dir / "theirs"), kNew);
         EXPECT_EQ(st.st_uid, kNobody);
         EXPECT_EQ(st.st_gid, kNobody);
         EXPECT_EQ(st.st_mode & 07777, 0640u);
       }},
      {"nobody over root's file that all may write: written over, still root's",
       [](OutputFileCases& t) {
         fs::create_directories(t.dir / "open");
         chmod((t.dir / "open").c_str(), 0777);
         Write(t.dir / "open" / "roots", kOld, 0666);
         return (t.dir / "open" / "roots").string();
       },
       kNobody, true,
       [](OutputFileCases& t) {
         struct stat st {};
         ASSERT_EQ(stat((t.dir / "open" / "roots").c_str(), &st), 0);
         EXPECT_EQ(Read(t.dir / "open" / "roots"), kNew);
         EXPECT_EQ(st.st_uid, 0u);
         EXPECT_EQ(st.st_mode & 07777, 0666u);
         EXPECT_FALSE(HoldsTemporary(t.dir / "open"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    chmod(dir.c_str(), 0755);
    std::string path = c.setup(*this);
    ChildResult r = InChild(c.writer, [&] { return WriteOutput(path); });
    EXPECT_EQ(r.code == 0, c.written) << r.said;
    c.check(*this);
  }
}

// /dev/stdout and "-" on a pipe are written to the pipe, as they come.
TEST_F(OutputFileCases, StandardOutputByItsNamesIsWrittenInPlace) {
  for (const char* name : {"/dev/stdout", "-", "/dev/fd/1"}) {
    SCOPED_TRACE(name);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    ChildResult r = InChild(0, [&] {
      dup2(pipe_fds[1], STDOUT_FILENO);
      close(pipe_fds[0]);
      close(pipe_fds[1]);
      return WriteOutput(name);
    });
    close(pipe_fds[1]);
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    EXPECT_EQ(r.code, 0) << r.said;
    EXPECT_EQ(got, kNew);
  }
}

// The folder renamed away and another made at its path while the output is
// written: the output fails, and its temporary file goes with it.
TEST_F(OutputFileCases, AFolderReplacedDuringTheRunLeavesNoTemporary) {
  fs::create_directories(dir / "out");
  host::OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Open((dir / "out" / "file").string(), &error)) << error;
  out.Write(kNew, std::strlen(kNew));
  fs::rename(dir / "out", dir / "moved");
  fs::create_directories(dir / "out");
  EXPECT_FALSE(out.Commit(&error));
  EXPECT_NE(error.find("moved or replaced"), std::string::npos) << error;
  EXPECT_FALSE(HoldsTemporary(dir / "moved"));
  EXPECT_FALSE(fs::exists(dir / "out" / "file"));
  EXPECT_FALSE(fs::exists(dir / "moved" / "file"));
}

}  // namespace

namespace {

// The frame writer's threads: one a core this process may run on.
TEST(UsableCores, FollowTheAffinityMask) {
  cpu_set_t before, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  unsigned cores = host::UsableCores();
  sched_setaffinity(0, sizeof before, &before);
  EXPECT_EQ(cores, 1u);
}

}  // namespace
