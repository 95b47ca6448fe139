// `orb --record`: a recording is whole under its name or not there at all.
// Encoders that fail, die, stall or are interrupted at any point leave an
// earlier file at that path as it was and no file of their own; orb says
// why, with the encoder's own words, and ends with the code a shell expects.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/record/recorder.h"
#include "tests/apps/support/program.h"

namespace {

using namespace apps_testing;

constexpr const char* kEarlier = "an earlier recording\n";
constexpr double kFrameSeconds = 359200 / 25175000.0;

// Where a stream of a video starts, as ffprobe gives it, and ends: the end
// of its last packet.
struct Span {
  double start = 0, end = 0;
};

// The spans of the streams of `file` in `dir`, by type ("video", "audio").
std::map<std::string, Span> StreamSpans(const std::string& ffprobe, const fs::path& dir, const std::string& file) {
  Result r = RunProgram(
      {.argv = {ffprobe, "-v", "error", "-show_entries",
                "stream=index,codec_type,start_time:packet=stream_index,pts_time,duration_time", "-of", "csv", file},
       .dir = dir});
  std::map<int, std::string> types;
  std::map<int, Span> spans;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
    if (f.size() < 4) continue;
    const int index = std::atoi(f[1].c_str());
    if (f[0] == "stream") {
      types[index] = f[2];
      spans[index].start = std::atof(f[3].c_str());
    } else if (f[0] == "packet") {
      spans[index].end = std::max(spans[index].end, std::atof(f[2].c_str()) + std::atof(f[3].c_str()));
    }
  }
  std::map<std::string, Span> by_type;
  for (const auto& [index, type] : types) by_type[type] = spans[index];
  return by_type;
}

// The sound and the pictures of `file` begin together and end together,
// and the pictures last `frames` retraces: starts within a frame of 0, ends
// within a frame and one of the sound coder's frames of each other.
void ExpectTogether(const std::string& ffprobe, const fs::path& dir, const std::string& file, int frames,
                    int audio_frame) {
  const auto spans = StreamSpans(ffprobe, dir, file);
  ASSERT_EQ(spans.size(), 2u) << file;
  const Span v = spans.at("video"), a = spans.at("audio");
  EXPECT_NEAR(v.start, 0, kFrameSeconds) << file;
  EXPECT_NEAR(a.start, 0, kFrameSeconds) << file;
  EXPECT_NEAR(v.end - v.start, frames * kFrameSeconds, 0.002) << file;
  EXPECT_NEAR(a.end, v.end, kFrameSeconds + audio_frame / 48000.0) << file;
}

struct Recording : testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("orb-rec-" + std::to_string(getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A fresh folder with an earlier show.mp4 and `script` as the ffmpeg that
  // orb finds first, started as the encoder; as the sound's coder it runs
  // `coder`, by default passing the sound through. The environment that
  // finds it, with its own TMPDIR. orb takes an encoder to have stalled
  // after `watchdog` seconds without progress: by default longer than any
  // test, whose encoders stall only where a row says so.
  EnvChanges Prepare(const std::string& script, const std::string& coder = "exec cat",
                     const std::string& watchdog = "100000") {
    fs::remove_all(dir);
    fs::create_directories(dir / "tmp");
    WriteFile(dir / "show.mp4", kEarlier);
    EnvChanges env = StandInFfmpeg(dir, script, coder);
    env["TMPDIR"] = (dir / "tmp").string();
    env["ORB_ENCODER_TIMEOUT"] = watchdog;
    return env;
  }

  // The earlier file as it was (or replaced), and nothing else of the run
  // left in the folder or in TMPDIR.
  void ExpectNothingLeft(const std::string& name, bool replaced = false) {
    EXPECT_EQ(ReadFile(dir / "show.mp4") == kEarlier, !replaced) << name;
    const std::set<std::string> ours = {"bin", "tmp", "show.mp4", "encoder.pid", "orb!.mod"};
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_TRUE(ours.count(e.path().filename().string())) << name << ": left " << e.path();
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << name;
  }

  // The encoder that wrote its number to encoder.pid is gone (reaped, not
  // orphaned); one that is still there is ended here.
  // Whether orb holds pictures for an encoder that does not read them: the
  // pipe to it (the standard input of the process encoder.pid names) has
  // some, and orb waits in poll() for room for the rest.
  bool HeldByTheEncoder(const PtyProgram& p) {
    const std::string pid_text = ReadFile(dir / "encoder.pid");
    if (pid_text.empty() || pid_text.back() != '\n') return false;
    const std::string pipe = "/proc/" + std::to_string(std::atoi(pid_text.c_str())) + "/fd/0";
    const int fd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    int held = 0;
    const bool some = ioctl(fd, FIONREAD, &held) == 0 && held > 0;
    close(fd);
    return some && p.KernelWaits()[0] == "do_sys_poll";
  }

  // Whether the encoder has written to the video it makes (a temporary
  // file beside show.mp4 until the end).
  bool VideoBegun() {
    std::error_code error;
    for (const auto& e : fs::directory_iterator(dir, error))
      if (e.path().filename().string().starts_with(".show.mp4.") && fs::file_size(e.path(), error) > 0 && !error)
        return true;
    return false;
  }

  void ExpectEncoderGone(const std::string& name) {
    std::string pid_text = ReadFile(dir / "encoder.pid");
    if (pid_text.empty()) return;
    pid_t pid = static_cast<pid_t>(std::atoi(pid_text.c_str()));
    ASSERT_GT(pid, 1) << name;
    bool alive = kill(pid, 0) == 0;
    EXPECT_FALSE(alive) << name << ": the encoder is still running";
    if (alive) kill(pid, SIGKILL);
  }
};

TEST_F(Recording, AFailedOrInterruptedRecordingLeavesTheEarlierFileAndNothingElse) {
  // Reads both streams to their end, as an encoder does.
  const std::string reads = "cat <&3 >/dev/null &\n{ video_header; cat; } >\"$last\"\nwait\n";
  const std::string note_pid = "echo $$ >encoder.pid\n";
  struct Row {
    const char* name;
    std::string script;
    int signal;          // sent once encoder.pid is there; 0: none
    bool output_closed;  // orb's standard output is a pipe no one reads
    int code;
    std::vector<std::string> says;
    std::string coder = "exec cat";   // the sound's coder
    std::string watchdog = "100000";  // ORB_ENCODER_TIMEOUT
  };
  const std::string stalled = "orb: the video encoder failed: ffmpeg made no progress for 0.5 s: ";
  const Row rows[] = {
      {"refuses at once",
       "echo \"Unknown encoder 'libx264'\" >&2\nexit 1\n",
       0,
       false,
       1,
       {"orb: the video encoder failed: ffmpeg exited with status 1; show.mp4 was not written; it said:\r\n"
        "  Unknown encoder 'libx264'"}},
      {"dies mid-way",
       "head -c 3000000 >/dev/null\necho 'Conversion failed!' >&2\nkill -KILL $$\n",
       0,
       false,
       1,
       {"orb: the video encoder failed: ffmpeg was killed by signal 9", "  Conversion failed!"}},
      {"ends early with 0",
       "head -c 3000000 >/dev/null\nexit 0\n",
       0,
       false,
       1,
       {"ffmpeg exited with status 0 before the end; show.mp4 was not written"}},
      {"fails at the end",
       reads + "echo 'Error writing trailer' >&2\nexit 1\n",
       0,
       false,
       1,
       {"ffmpeg exited with status 1", "  Error writing trailer"}},
      // The encoder has all it was given, without the sound.
      {"the sound's coder fails",
       reads,
       0,
       false,
       1,
       {"the video encoder failed: the sound coder (ffmpeg) exited with status 1; show.mp4 was not written; it said:",
        "  Unknown encoder 'aac'"},
       "{ echo \"Unknown encoder 'aac'\" >&2; exit 1; }"},
      // A stalled encoder holds off no signal; it is ended and reaped.
      {"stalls, SIGTERM", note_pid + "exec sleep 600\n", SIGTERM, false, 143, {"orb: terminated"}},
      {"stalls, SIGINT", note_pid + "exec sleep 600\n", SIGINT, false, 130, {"orb: interrupted"}},
      {"stalls, SIGHUP", note_pid + "exec sleep 600\n", SIGHUP, false, 129, {"orb: the terminal hung up"}},
      // Any signal that ends a program by default cleans up as these do.
      {"stalls, SIGUSR1", note_pid + "exec sleep 600\n", SIGUSR1, false, 138, {"orb: ended by SIGUSR1"}},
      {"stalls, SIGALRM", note_pid + "exec sleep 600\n", SIGALRM, false, 142, {"orb: ended by SIGALRM"}},
      // Done with the streams, the encoder is still finishing its file.
      {"SIGTERM while finishing", reads + note_pid + "exec sleep 600\n", SIGTERM, false, 143, {"orb: terminated"}},
      // An encoder that stalls is ended once it has made no progress for
      // the watchdog's time, and what it said is told.
      {"stops reading at once",
       note_pid + "echo 'frame=    1 fps=0.0' >&2\nexec sleep 600\n",
       0,
       false,
       1,
       {stalled + "it took nothing from its pipe and did not end; show.mp4 was not written; it said:\r\n"
                  "  frame=    1 fps=0.0"},
       "exec cat",
       "0.5"},
      {"stops reading mid-way",
       note_pid + "head -c 3000000 >/dev/null\necho 'stuck' >&2\nexec sleep 600\n",
       0,
       false,
       1,
       {stalled + "it took nothing from its pipe and did not end", "  stuck"},
       "exec cat",
       "0.5"},
      {"never ends",
       reads + note_pid + "echo 'Finishing' >&2\nexec sleep 600\n",
       0,
       false,
       1,
       {stalled + "it wrote nothing more once its input ended, and did not end; show.mp4 was not written; it said:",
        "  Finishing"},
       "exec cat",
       "0.5"},
      {"the sound's coder stops reading",
       reads,
       0,
       false,
       1,
       {"orb: the video encoder failed: the sound coder (ffmpeg) made no progress for 0.5 s: it took nothing from "
        "its pipe and did not end; show.mp4 was not written"},
       "exec sleep 600",
       "0.5"},
      {"the sound's coder never ends",
       reads,
       0,
       false,
       1,
       {"orb: the video encoder failed: the sound coder (ffmpeg) made no progress for 0.5 s: it did not end after "
        "the encoder did; show.mp4 was not written"},
       "{ cat >/dev/null; exec sleep 600 >&-; }",
       "0.5"},
      // orb's own output closed is a signal of its own, not the encoder's.
      {"standard output closed", reads, 0, true, 141, {"orb: the output was closed"}},
  };
  for (const Row& c : rows) {
    EnvChanges env = Prepare(c.script, c.coder, c.watchdog);
    PtyProgram p(
        {.argv = {(BuildDir() / "orb").string(), "--headless", "--no-music", "--record", "show.mp4", "--force"},
         .dir = dir,
         .env = env,
         .output_to_closed_pipe = c.output_closed},
        KnownTerminalMode());
    if (c.signal) {
      ASSERT_TRUE(p.WaitForFile(dir / "encoder.pid")) << c.name << ": " << p.Output();
      // An encoder that stalls from its start: until orb is held by it.
      if (c.script.starts_with(note_pid)) {
        ASSERT_TRUE(p.WaitUntil([&] { return HeldByTheEncoder(p); })) << c.name << ": " << p.Output();
      }
      p.Signal(c.signal);
    }
    // A signal is answered whatever the encoder does: the encoder sleeps for
    // 600 s, so a wait for it would outlast the guard against a hang.
    EXPECT_EQ(p.Wait(), c.code) << c.name << ": " << p.Output();
    for (const std::string& s : c.says)
      EXPECT_NE(p.Output().find(s), std::string::npos) << c.name << ": " << p.Output();
    ExpectEncoderGone(c.name);
    ExpectNothingLeft(c.name);
  }
}

// Killed at once (SIGKILL), orb cannot end its encoders: they die with it,
// the encoder and the sound's coder alike, though they stall.
TEST_F(Recording, TheEncodersDieWithAKilledOrb) {
  EnvChanges env = Prepare("echo $$ >encoder.pid\nexec sleep 600\n", "{ echo $$ >coder.pid; exec sleep 600; }");
  PtyProgram p({.argv = {(BuildDir() / "orb").string(), "--headless", "--no-music", "--record", "show.mp4", "--force"},
                .dir = dir,
                .env = env},
               KnownTerminalMode());
  std::vector<pid_t> children;
  for (const char* name : {"encoder.pid", "coder.pid"}) {
    ASSERT_TRUE(p.WaitUntil([&] {
      const std::string text = ReadFile(dir / name);
      return !text.empty() && text.back() == '\n';
    })) << name
        << ": " << p.Output();
    children.push_back(static_cast<pid_t>(std::atoi(ReadFile(dir / name).c_str())));
    ASSERT_GT(children.back(), 1) << name;
  }
  p.Signal(SIGKILL);
  EXPECT_EQ(p.Wait(), -1) << p.Output();
  // Gone, or a zombie that its new parent has yet to reap.
  const auto gone = [](pid_t pid) {
    if (kill(pid, 0) != 0) return true;
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'Z';
  };
  for (pid_t child : children) {
    bool ended = gone(child);
    for (int i = 0; !ended && i < kHangGuard * 100; ++i) {
      usleep(10000);
      ended = gone(child);
    }
    EXPECT_TRUE(ended) << "process " << child << " outlived orb";
    if (!ended) kill(child, SIGKILL);
  }
}

// A video that is there already is replaced only with --force; without it
// the run is refused before the show or the encoder starts.
TEST_F(Recording, AFileThatExistsIsReplacedOnlyWithForce) {
  EnvChanges env = Prepare("cat <&3 >/dev/null &\n{ video_header; cat; } >\"$last\"\nwait\n");
  const std::vector<std::string> args = {
      (BuildDir() / "orb").string(), "--headless", "--no-music", "--start", "5700", "--record", "show.mp4"};
  Result r = RunProgram({.argv = args, .dir = dir, .env = env});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "orb: show.mp4: the file exists (use --force to overwrite it)\n");
  EXPECT_EQ(r.out, "");
  for (const char* name : {"stdout.txt", "stderr.txt"}) fs::remove(dir / name);
  ExpectNothingLeft("without --force");

  std::vector<std::string> forced = args;
  forced.push_back("--force");
  r = RunProgram({.argv = forced, .dir = dir, .env = env});
  EXPECT_EQ(r.code, 0) << r.err;
  for (const char* name : {"stdout.txt", "stderr.txt"}) fs::remove(dir / name);
  ExpectNothingLeft("with --force", true);
}

// An encoder that ends well has its file kept only when the file begins as
// a video of its type does: an 'ftyp' box for mp4, the EBML header for mkv
// and webm. Anything else is refused, and the earlier file stays.
TEST_F(Recording, AFileThatIsNoVideoOfItsTypeIsNotKept) {
  const std::string mp4_header = "printf '\\000\\000\\000\\024ftypisom\\000\\000\\002\\000isom'";
  const std::string ebml_header = "printf '\\032\\105\\337\\243\\200'";
  const struct {
    const char* name;
    const char* file;
    std::string writes;  // shell lines whose output is the video
    bool kept;
  } rows[] = {
      {"mp4", "show.mp4", "video_header", true},
      {"mkv", "show.mkv", "video_header", true},
      {"webm", "show.webm", "video_header", true},
      {"garbage as mp4", "show.mp4", "echo 'no video at all'", false},
      {"garbage as mkv", "show.mkv", "echo 'no video at all'", false},
      {"garbage as webm", "show.webm", "head -c 100 /dev/zero", false},
      {"Matroska as mp4", "show.mp4", ebml_header, false},
      {"mp4 as mkv", "show.mkv", mp4_header, false},
      {"mp4 as webm", "show.webm", mp4_header, false},
      {"too short for a box", "show.mp4", "printf '\\000\\000\\000\\024fty'", false},
  };
  for (const auto& c : rows) {
    EnvChanges env = Prepare("cat <&3 >/dev/null &\ncat >/dev/null\nwait\n{ " + c.writes + "; echo; } >\"$last\"\n");
    WriteFile(dir / c.file, kEarlier);
    Result r = RunProgram({.argv = {(BuildDir() / "orb").string(), "--headless", "--no-music", "--start", "5700",
                                    "--record", c.file, "--force"},
                           .dir = dir,
                           .env = env,
                           .timeout = kHangGuard});
    for (const char* name : {"stdout.txt", "stderr.txt"}) fs::remove(dir / name);
    if (c.kept) {
      EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
      EXPECT_NE(ReadFile(dir / c.file), kEarlier) << c.name;
    } else {
      EXPECT_EQ(r.code, 1) << c.name;
      EXPECT_NE(r.err.find(std::string("orb: the video encoder failed: ffmpeg ended well but wrote no ") +
                           (std::strchr(c.file, '.') + 1) + " video (the file does not begin as one does); " + c.file +
                           " was not written\n"),
                std::string::npos)
          << c.name << ": " << r.err;
      EXPECT_EQ(ReadFile(dir / c.file), kEarlier) << c.name;
    }
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_FALSE(e.path().filename().string().starts_with(".show.")) << c.name << ": left " << e.path();
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << c.name;
  }
}

// The real encoder, in shortened shows (a key ends each part that waits
// for one: about 2000 frames, 28 s of video).
TEST_F(Recording, WithFfmpegTheVideoIsWholeOrAnInterruptedOneLeavesNothing) {
  const std::string ffmpeg = host::FindOnPath("ffmpeg"), ffprobe = host::FindOnPath("ffprobe");
  if (ffmpeg.empty() || ffprobe.empty()) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
  const std::string note_pid = "echo $$ >encoder.pid\n";
  struct Row {
    const char* name;
    std::string script;
    int signal;
    int code;
    bool music;  // the sound pipe carries the music, not silence
  };
  const Row rows[] = {
      {"SIGINT while encoding", note_pid + "exec '" + ffmpeg + "' \"$@\"\n", SIGINT, 130, false},
      {"SIGTERM while encoding the music", note_pid + "exec '" + ffmpeg + "' \"$@\"\n", SIGTERM, 143, true},
      // ffmpeg has finished the file, which is not yet in place.
      {"SIGTERM at the end", "'" + ffmpeg + "' \"$@\" || exit\n" + note_pid + "exec sleep 600\n", SIGTERM, 143, false},
  };
  const std::string coder = "exec '" + ffmpeg + "' \"$@\"";
  for (const Row& c : rows) {
    EnvChanges env = Prepare(c.script, coder);
    if (c.music) fs::copy_file(BuildDir() / "orb!.mod", dir / "orb!.mod");
    PtyProgram p({.argv = {(BuildDir() / "orb").string(), "--headless", c.music ? "--music" : "--no-music", "--key-at",
                           "10", "--record", "show.mp4", "--force"},
                  .dir = dir,
                  .env = env},
                 KnownTerminalMode());
    ASSERT_TRUE(p.WaitForFile(dir / "encoder.pid")) << c.name << ": " << p.Output();
    // While encoding: once ffmpeg has written some of the video.
    if (c.script.starts_with(note_pid)) {
      ASSERT_TRUE(p.WaitUntil([&] { return VideoBegun(); })) << c.name << ": " << p.Output();
    }
    p.Signal(c.signal);
    EXPECT_EQ(p.Wait(), c.code) << c.name << ": " << p.Output();
    ExpectEncoderGone(c.name);
    ExpectNothingLeft(c.name);
  }

  // A whole run: every frame, and the sound as long as the pictures.
  EnvChanges env = Prepare(coder + "\n", coder);
  fs::copy_file(BuildDir() / "orb!.mod", dir / "orb!.mod");
  Result r = RunProgram({.argv = {(BuildDir() / "orb").string(), "--headless", "--music", "--key-at", "10", "--record",
                                  "show.mp4", "--force", "--timeline", "t.txt"},
                         .dir = dir,
                         .env = env});
  EXPECT_EQ(r.code, 0) << r.err;
  std::string timeline = ReadFile(dir / "t.txt");
  size_t at = timeline.find("graphics 0 ");
  ASSERT_NE(at, std::string::npos) << timeline;
  const int frames = std::atoi(timeline.c_str() + at + 11);
  for (const char* name : {"stdout.txt", "stderr.txt", "t.txt"}) fs::remove(dir / name);
  ExpectNothingLeft("whole run", true);
  Result v = RunProgram({.argv = {ffprobe, "-v", "error", "-select_streams", "v", "-count_frames", "-show_entries",
                                  "stream=nb_read_frames", "-of", "default=nw=1:nk=1", "show.mp4"},
                         .dir = dir});
  EXPECT_EQ(v.out, std::to_string(frames) + "\n") << v.err;
  Result a = RunProgram({.argv = {ffprobe, "-v", "error", "-select_streams", "a", "-show_entries", "stream=duration",
                                  "-of", "default=nw=1:nk=1", "show.mp4"},
                         .dir = dir});
  EXPECT_NEAR(std::atof(a.out.c_str()), frames * 359200 / 25175000.0, 0.05) << a.out << a.err;
  ExpectTogether(ffprobe, dir, "show.mp4", frames, 1024);
  // The music is in it: the loudest sample of the sound as decoded.
  Result pcm = RunProgram(
      {.argv = {ffmpeg, "-v", "error", "-i", "show.mp4", "-map", "0:a", "-f", "s16le", "-ac", "1", "-"}, .dir = dir});
  int peak = 0;
  for (size_t i = 0; i + 1 < pcm.out.size(); i += 2)
    peak = std::max(peak, std::abs(static_cast<int16_t>(static_cast<uint8_t>(pcm.out[i]) |
                                                        (static_cast<uint8_t>(pcm.out[i + 1]) << 8))));
  EXPECT_GT(peak, 4000);
}

// In each container, the sound starts with the first picture and lasts as
// long as the pictures: the end of the show, with its music. In the
// lossless one (FLAC in Matroska) it is the card's sound as --wav writes it,
// sample for sample from the first picture on.
TEST_F(Recording, TheSoundAndThePicturesStartAndEndTogether) {
  const std::string ffmpeg = host::FindOnPath("ffmpeg"), ffprobe = host::FindOnPath("ffprobe");
  if (ffmpeg.empty() || ffprobe.empty()) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
  const struct {
    const char* name;
    int audio_frame;  // the samples of one frame of its sound's coder
    bool lossless;
  } rows[] = {{"show.mp4", 1024, false}, {"show.mkv", 4608, true}, {"show.webm", 960, false}};
  for (const auto& c : rows) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    Result r = RunProgram({.argv = {(BuildDir() / "orb").string(), "--headless", "--music", "--start", "5600",
                                    "--record", c.name, "--timeline", "t.txt", "--wav", "w.wav"},
                           .dir = dir,
                           .timeout = kHangGuard});
    ASSERT_EQ(r.code, 0) << c.name << ": " << r.err;
    const std::string timeline = ReadFile(dir / "t.txt");
    const size_t at = timeline.find("graphics 0 ");
    ASSERT_NE(at, std::string::npos) << timeline;
    ExpectTogether(ffprobe, dir, c.name, std::atoi(timeline.c_str() + at + 11) - 5600, c.audio_frame);
    if (!c.lossless) continue;
    const std::string wav = ReadFile(dir / "w.wav");
    const size_t data = wav.find("data");
    ASSERT_NE(data, std::string::npos);
    const std::string card = wav.substr(data + 8);
    Result pcm =
        RunProgram({.argv = {ffmpeg, "-v", "error", "-i", c.name, "-map", "0:a", "-f", "s16le", "-"}, .dir = dir});
    // The resampler's last 5 ms come out after the last picture: the
    // recording ends before them.
    const size_t lag = 240 * 4;
    ASSERT_GT(card.size(), lag);
    const size_t n = card.size() - lag;
    ASSERT_GE(pcm.out.size(), n) << pcm.err;
    size_t first = 0;
    while (first < n && pcm.out[first] == card[first]) ++first;
    EXPECT_EQ(first, n) << c.name << ": the sound differs from the card's from byte " << first;
  }
}

// The video says how its colours are coded, as they are: BT.709 in the
// limited range, in each container. A few frames are enough.
TEST_F(Recording, TheVideoIsTaggedWithItsColourCoding) {
  const std::string ffmpeg = host::FindOnPath("ffmpeg"), ffprobe = host::FindOnPath("ffprobe");
  if (ffmpeg.empty() || ffprobe.empty()) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
  for (const char* name : {"show.mp4", "show.mkv", "show.webm"}) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The last 11 frames before the lens, which a key waiting skips.
    Result r = RunProgram({.argv = {(BuildDir() / "orb").string(), "--headless", "--no-music", "--start", "4300",
                                    "--key-at", "4300", "--record", name},
                           .dir = dir,
                           .timeout = kHangGuard});
    ASSERT_EQ(r.code, 0) << name << ": " << r.err;
    Result v = RunProgram({.argv = {ffprobe, "-v", "error", "-select_streams", "v", "-count_frames", "-show_entries",
                                    "stream=color_space,color_primaries,color_transfer,color_range,nb_read_frames",
                                    "-of", "default=nw=1", name},
                           .dir = dir});
    EXPECT_EQ(v.out,
              "color_range=tv\ncolor_space=bt709\ncolor_transfer=bt709\ncolor_primaries=bt709\nnb_read_frames=11\n")
        << name << ": " << v.err;
  }
}

// A video for sites that take 60 frames a second and 1080 rows: each frame
// is the retrace on screen at its instant, the picture at 4:3 in its middle
// (or beside the x-ray panel); the sound lasts as long as the pictures.
TEST_F(Recording, AVideoAtARateAndASizeOfItsOwn) {
  const std::string ffmpeg = host::FindOnPath("ffmpeg"), ffprobe = host::FindOnPath("ffprobe");
  if (ffmpeg.empty() || ffprobe.empty()) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
  const struct {
    std::vector<std::string> options;
    const char* stream;
  } rows[] = {
      // The last 72 retraces without music: 72 * 14.27 ms hold 62 instants of 1/60 s.
      {{"--record-fps", "60", "--record-size", "1920x1080"},
       "width=1920\nheight=1080\nr_frame_rate=60/1\nnb_read_frames=62\n"},
      {{"--record-fps", "30"}, "width=1600\nheight=1200\nr_frame_rate=30/1\nnb_read_frames=31\n"},
      {{"--record-size", "640x480"}, "width=640\nheight=480\nr_frame_rate=125875/1796\nnb_read_frames=72\n"},
      // The show beside the x-ray panel: 1920 x 1080 by itself, or the size asked for.
      {{"--xray"}, "width=1920\nheight=1080\nr_frame_rate=125875/1796\nnb_read_frames=72\n"},
      {{"--xray", "--record-fps", "60", "--record-size", "1280x720"},
       "width=1280\nheight=720\nr_frame_rate=60/1\nnb_read_frames=62\n"},
  };
  for (const auto& c : rows) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<std::string> argv = {
        (BuildDir() / "orb").string(), "--headless", "--no-music", "--start", "5700", "--record", "show.mp4"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    Result r = RunProgram({.argv = argv, .dir = dir, .timeout = 60});
    ASSERT_EQ(r.code, 0) << c.options[0] << ": " << r.err;
    Result v =
        RunProgram({.argv = {ffprobe, "-v", "error", "-select_streams", "v", "-count_frames", "-show_entries",
                             "stream=width,height,r_frame_rate,nb_read_frames", "-of", "default=nw=1", "show.mp4"},
                    .dir = dir});
    EXPECT_EQ(v.out, c.stream) << c.options[0] << ": " << v.err;
    const auto spans = StreamSpans(ffprobe, dir, "show.mp4");
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_NEAR(spans.at("audio").end, spans.at("video").end, 1.0 / 30 + 1024 / 48000.0) << c.options[0];
  }
}

}  // namespace
