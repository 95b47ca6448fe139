#include "host/record/recorder.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/os/child_process.h"
#include "host/os/signals.h"
#include "host/os/standard_streams.h"
#include "host/record/encoder_arguments.h"
#include "platform/vga.h"

namespace host {

namespace {

// About two seconds of pictures may wait for the encoder before a frame
// waits; beyond that the encoder sets the pace.
constexpr size_t kMaxPending = 32u << 20;
// For larger pictures (the show beside the x-ray panel), a second and a
// half of them: the encoder takes no more pictures until it has the sound
// of their time, which comes as much as a second behind them.
constexpr size_t kPendingFrames = 105;
constexpr int kPipeSize = 1 << 20;
// A sound track that falls this far behind the pictures (no card) is kept
// in step with silence, so that ffmpeg, which takes the streams in step,
// never waits for sound while the pictures wait for it.
constexpr uint64_t kAudioSlack = kOutputRate;
constexpr const char* kCoderName = "the sound coder (ffmpeg)";
// How many of the encoder's last lines a failure shows.
constexpr size_t kSaidLines = 20;
// An encoder that makes no progress for this long has stalled: it takes
// nothing from its pipes, or writes nothing more to its file, and does not
// end. ORB_ENCODER_TIMEOUT sets it, in seconds.
constexpr double kStallSeconds = 30;

double StallSeconds() {
  static const double seconds = [] {
    const char* text = std::getenv("ORB_ENCODER_TIMEOUT");
    if (!text || !*text) return kStallSeconds;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return *end == '\0' && value > 0 && value < 1e9 ? value : kStallSeconds;
  }();
  return seconds;
}

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// What an encoder that is finishing its file changes: the file's size and
// time, and what it says.
struct FileProgress {
  off_t size = -1, said = -1;
  int64_t changed = 0;
  bool operator==(const FileProgress&) const = default;
};

FileProgress ProgressOf(const std::string& file, int log) {
  FileProgress p;
  struct stat st {};
  if (stat(file.c_str(), &st) == 0) {
    p.size = st.st_size;
    p.changed = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  }
  if (log >= 0 && fstat(log, &st) == 0) p.said = st.st_size;
  return p;
}

// The sound frames that last as long as `frames` pictures at the VGA's
// frame rate.
uint64_t AudioFramesFor(int64_t frames) {
  return static_cast<uint64_t>(frames) * kOutputRate * platform::kFrameRateDenominator / platform::kFrameRateNumerator;
}

// A copy of `fd` above the standard streams and fd 3, where the child
// takes the sound; the original is closed. -1 with errno (EMFILE) when no
// descriptor is left there.
int HighFd(int fd) {
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  const int error = errno;
  close(fd);
  errno = error;
  return high;
}

// `who` is "ffmpeg" for the encoder, "the sound coder (ffmpeg)" for the
// other one.
std::string DescribeStatus(int status, const std::string& who = "ffmpeg") { return DescribeExit(status, who); }

// A coder ended by a closed pipe was left by the encoder: the failure is
// the encoder's.
bool CoderFailedByItself(int status) {
  return !EndedWell(status) && !(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE);
}

// SIGPIPE held back while writing to the encoder: a pipe that the encoder
// closed is its failure (EPIPE), not a signal that ends the program the way
// a closed standard output does.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~PipeSignalHeld() {
    if (broken_) {
      timespec now{};
      while (sigtimedwait(&set_, nullptr, &now) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;
  void Broken() { broken_ = true; }

 private:
  sigset_t set_{}, old_{};
  bool broken_ = false;
};

}  // namespace

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string dir = p.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string full = dir + "/" + program;
    if (access(full.c_str(), X_OK) == 0) return full;
    start = end + 1;
  }
  return "";
}

VideoRecorder::~VideoRecorder() { Abort(); }

bool VideoRecorder::Open(const std::string& path, std::string* error, const VideoPicture& picture) {
  picture_ = picture;
  if (std::string problem = UnsupportedVideoType(path); !problem.empty()) {
    *error = problem;
    return false;
  }
  ffmpeg_ = FindOnPath("ffmpeg");
  if (ffmpeg_.empty()) {
    *error = "ffmpeg is needed to record a video and was not found on PATH (install it: apt-get install ffmpeg)";
    return false;
  }
  path_ = path;
  // A link to a file has that file replaced; anything but a file is refused,
  // since the finished video is renamed into place.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    *error = "cannot record to " + PrintableName(path) + ": not a regular file";
    return false;
  }
  // The encoder writes the output's temporary file, beside the final one.
  if (!file_.Open(path, error)) return false;
  return StartEncoder(error);
}

bool VideoRecorder::StartEncoder(std::string* error) {
  const std::string type = VideoType(path_);
  std::vector<std::string> args = EncoderArguments(type, file_.TemporaryPath(), true, picture_);
  args.insert(args.begin(), ffmpeg_);
  std::vector<std::string> coder_args = SoundCoderArguments(type);
  coder_args.insert(coder_args.begin(), ffmpeg_);

  // What ffmpeg says goes to a file without a name, read when it fails.
  const char* tmpdir = std::getenv("TMPDIR");
  std::string log_name = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/orb-ffmpeg-XXXXXX";
  log_ = mkostemp(log_name.data(), O_CLOEXEC);
  if (log_ >= 0) {
    unlink(log_name.c_str());
    log_ = HighFd(log_);
  }
  // The pictures to the encoder, the sound to its coder, and the coded
  // sound from one to the other.
  int video[2] = {-1, -1}, audio[2] = {-1, -1}, coded[2] = {-1, -1};
  for (int* p : {video, audio, coded}) {
    bool made = pipe2(p, O_CLOEXEC) == 0;
    if (made) {
      p[0] = HighFd(p[0]);
      p[1] = HighFd(p[1]);
      made = p[0] >= 0 && p[1] >= 0;
    }
    if (!made) {
      *error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
      for (int fd : {video[0], video[1], audio[0], audio[1], coded[0], coded[1]})
        if (fd >= 0) close(fd);
      return false;
    }
  }
  for (int* p : {video, audio}) {
    // Large pipes, so that the encoder rarely waits for us or we for it;
    // our ends never block, so that neither stream can hold up the other.
    fcntl(p[1], F_SETPIPE_SZ, kPipeSize);
    fcntl(p[1], F_SETFL, O_NONBLOCK);
  }
  // Both in one process group of their own: Ctrl+C at the terminal reaches
  // only this program, which then ends them itself, rather than killing the
  // encoder under it first.
  pid_t coder = -1, encoder = -1;
  int rc = SpawnInGroup(coder_args, {.in = audio[0], .out = coded[1], .log = log_}, 0, &coder);
  if (rc == 0) {
    coder_ = group_ = coder;
    rc = SpawnInGroup(args, {.in = video[0], .fd3 = coded[0], .log = log_}, group_, &encoder);
  }
  for (int fd : {video[0], audio[0], coded[0], coded[1]}) close(fd);
  video_.fd = video[1];
  audio_.fd = audio[1];
  if (rc != 0) {
    *error = "could not start " + ffmpeg_ + ": " + std::strerror(rc);
    Abort();
    return false;
  }
  encoder_ = encoder;
  return true;
}

bool VideoRecorder::WriteSome(Stream& stream) {
  PipeSignalHeld held;
  iovec pieces[2];
  while (int count = stream.pending.Front(pieces)) {
    ssize_t n = writev(stream.fd, pieces, count);
    if (n > 0) {
      stream.pending.Consume(static_cast<size_t>(n));
      taken_ += static_cast<uint64_t>(n);
    } else if (n < 0 && errno == EINTR) {
      if (InterruptRequested()) return Interrupted();
    } else if (n < 0 && errno == EAGAIN) {
      break;
    } else {
      int e = errno;
      if (e == EPIPE) held.Broken();
      return EncoderFailed(e == EPIPE ? "" : std::string("writing to ffmpeg: ") + std::strerror(e));
    }
  }
  return true;
}

bool VideoRecorder::Drain(size_t limit) {
  StallWatch watch{taken_, Now()};
  for (;;) {
    if (failed_) return false;
    if (!WriteSome(video_) || !WriteSome(audio_)) return false;
    if (video_.Left() + audio_.Left() <= limit) return true;
    // Signals are looked at every so often as well: one that came just
    // before the poll must not wait for a stalled encoder.
    if (InterruptRequested()) return Interrupted();
    if (Stalled(&watch)) return false;
    pollfd fds[2];
    nfds_t n = 0;
    for (const Stream* s : {&video_, &audio_})
      if (s->Left() > 0) fds[n++] = {s->fd, POLLOUT, 0};
    poll(fds, n, 100);
  }
}

bool VideoRecorder::DrainToEnd() {
  StallWatch watch{taken_, Now()};
  for (;;) {
    if (failed_) return false;
    pollfd fds[2];
    nfds_t n = 0;
    for (Stream* s : {&video_, &audio_}) {
      if (s->fd < 0) continue;
      if (!WriteSome(*s)) return false;
      if (s->Left() > 0) {
        fds[n++] = {s->fd, POLLOUT, 0};
      } else {
        close(s->fd);
        s->fd = -1;
      }
    }
    if (n == 0) return true;
    if (InterruptRequested()) return Interrupted();
    if (Stalled(&watch)) return false;
    poll(fds, n, 100);
  }
}

bool VideoRecorder::AddFrame(const uint8_t* rgb) {
  if (encoder_ < 0 || failed_) return false;
  ++frames_;
  for (const int64_t due = FramesInRetraces(frames_, picture_.fps); sent_ < due; ++sent_)
    video_.pending.Append(rgb, static_cast<size_t>(picture_.FrameBytes()));
  uint64_t due = AudioFramesFor(frames_);
  if (audio_frames_ + kAudioSlack < due) {
    std::vector<int16_t> silence(2 * (due - kAudioSlack - audio_frames_), 0);
    audio_.pending.Append(silence.data(), silence.size() * sizeof(int16_t));
    audio_frames_ = due - kAudioSlack;
  }
  return Drain(std::max(kMaxPending, kPendingFrames * static_cast<size_t>(picture_.FrameBytes())));
}

void VideoRecorder::AddAudio(const int16_t* stereo, size_t frames) {
  if (encoder_ < 0 || failed_) return;
  audio_.pending.Append(stereo, frames * 2 * sizeof(int16_t));
  audio_frames_ += frames;
  Drain(SIZE_MAX);
}

int VideoRecorder::WaitFor(pid_t* child, int* status, double seconds) {
  if (*child <= 0) {
    *status = 0;
    return 1;
  }
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    pid_t r = waitpid(*child, status, WNOHANG);
    if (r == *child || (r < 0 && errno == ECHILD)) {
      *child = -1;
      return 1;
    }
    if (InterruptRequested()) return -1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    double passed =
        static_cast<double>(now.tv_sec - start.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec - start.tv_nsec);
    if (seconds >= 0 && passed >= seconds) return 0;
    poll(nullptr, 0, 10);
  }
}

bool VideoRecorder::EncoderFailed(const std::string& why) {
  // The encoder stopped reading: it has ended or is about to, and says why.
  ClosePipes();
  int status = 0;
  int ended = encoder_ > 0 ? WaitFor(&encoder_, &status, 2) : 1;
  if (ended < 0) return Interrupted();
  // The sound coder ends with its input, or with the encoder.
  int coder_status = 0;
  int coder_ended = coder_ > 0 ? WaitFor(&coder_, &coder_status, ended ? 2 : 0) : 0;
  if (coder_ended < 0) return Interrupted();
  std::string what = why;
  if (ended == 0) {
    StopEncoder();
    if (what.empty()) what = "ffmpeg stopped reading";
  } else if (what.empty()) {
    // An encoder that ended well before the end was left without its sound.
    what = EndedWell(status) && coder_ended > 0 && CoderFailedByItself(coder_status)
               ? DescribeStatus(coder_status, kCoderName)
               : DescribeStatus(status) + (EndedWell(status) ? " before the end" : "");
  }
  error_ = "the video encoder failed: " + what + "; " + PrintableName(path_) + " was not written" + EncoderSaid();
  Abort();
  return false;
}

bool VideoRecorder::Stalled(StallWatch* watch) {
  const double now = Now();
  if (taken_ != watch->taken) {
    *watch = {taken_, now};
    return false;
  }
  if (now - watch->since < StallSeconds()) return false;
  // Only the sound waits: its coder is the one that stopped reading.
  const bool coder = video_.Left() == 0;
  return StalledFailure(coder ? kCoderName : "ffmpeg", "it took nothing from its pipe and did not end");
}

bool VideoRecorder::StalledFailure(const std::string& who, const std::string& how) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", StallSeconds());
  error_ = "the video encoder failed: " + who + " made no progress for " + seconds + " s: " + how + "; " +
           PrintableName(path_) + " was not written" + EncoderSaid();
  Abort();
  return false;
}

int VideoRecorder::WaitForEnd(pid_t* child, int* status, bool coder) {
  FileProgress before = ProgressOf(file_.TemporaryPath(), log_);
  for (;;) {
    const int ended = WaitFor(child, status, StallSeconds());
    if (ended != 0) return ended;
    const FileProgress now = ProgressOf(file_.TemporaryPath(), log_);
    if (coder || now == before) {
      StalledFailure(coder ? kCoderName : "ffmpeg", coder ? "it did not end after the encoder did"
                                                          : "it wrote nothing more once its input ended, and did not "
                                                            "end");
      return -2;
    }
    before = now;
  }
}

bool VideoRecorder::Interrupted() {
  error_ = InterruptDescription();
  Abort();
  return false;
}

std::string VideoRecorder::EncoderSaid() const {
  if (log_ < 0) return "";
  struct stat st {};
  if (fstat(log_, &st) != 0 || st.st_size == 0) return "";
  off_t from = std::max<off_t>(0, st.st_size - 16384);
  std::string text(static_cast<size_t>(st.st_size - from), '\0');
  ssize_t n = pread(log_, text.data(), text.size(), from);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  std::vector<std::string> lines;
  size_t start = from > 0 ? text.find('\n') + 1 : 0;  // a cut first line is left out
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Its own control characters reach no terminal.
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  if (lines.empty()) return "";
  std::string said = "; it said:";
  for (size_t i = lines.size() > kSaidLines ? lines.size() - kSaidLines : 0; i < lines.size(); ++i)
    said += "\n  " + lines[i];
  return said;
}

bool VideoRecorder::Finish(std::string* error) { return Finish(error, true); }

bool VideoRecorder::FinishUnnamed(std::string* error) { return Finish(error, false); }

bool VideoRecorder::Commit(std::string* error) {
  if (file_.Commit(error)) return true;
  error_ = *error;
  return false;
}

bool VideoRecorder::Finish(std::string* error, bool name) {
  if (encoder_ < 0 || failed_) {
    *error = error_.empty() ? "the video encoder stopped" : error_;
    return false;
  }
  // The sound track lasts as long as the pictures, silent where the card
  // gave nothing (no card, or no music).
  uint64_t wanted = AudioFramesFor(frames_);
  if (audio_frames_ < wanted) {
    std::vector<int16_t> silence(2 * (wanted - audio_frames_), 0);
    audio_.pending.Append(silence.data(), silence.size() * sizeof(int16_t));
    audio_frames_ = wanted;
  }
  if (!DrainToEnd()) {
    *error = error_;
    return false;
  }
  int status = 0, coder_status = 0;
  int ended = WaitForEnd(&encoder_, &status, false);
  if (ended > 0 && EndedWell(status)) ended = WaitForEnd(&coder_, &coder_status, true);
  if (ended < 0) {
    if (ended == -1) Interrupted();
    *error = error_;
    return false;
  }
  if (!EndedWell(status) || !EndedWell(coder_status)) {
    error_ = "the video encoder failed: " +
             (EndedWell(status) ? DescribeStatus(coder_status, kCoderName) : DescribeStatus(status)) + "; " +
             PrintableName(path_) + " was not written" + EncoderSaid();
    Abort();
    *error = error_;
    return false;
  }
  if (!PutInPlace(error, name)) {
    error_ = *error;
    Abort();
    return false;
  }
  // The log closed; a named file is no longer ours to remove, an unnamed
  // one waits for Commit.
  ClosePipes();
  StopEncoder();
  CloseLog();
  failed_ = true;  // takes no more frames
  return true;
}

bool VideoRecorder::PutInPlace(std::string* error, bool name) {
  struct stat st {};
  if (stat(file_.TemporaryPath().c_str(), &st) != 0 || st.st_size == 0) {
    *error = "the video encoder failed: ffmpeg wrote nothing; " + PrintableName(path_) + " was not written";
    return false;
  }
  // Whatever ended well, only a file that begins as a video of its type
  // does is kept.
  if (!BeginsAsVideo()) {
    *error = "the video encoder failed: ffmpeg ended well but wrote no " + VideoType(path_) +
             " video (the file does not begin as one does); " + PrintableName(path_) + " was not written" +
             EncoderSaid();
    return false;
  }
  // Flushed to the disk (ffmpeg wrote the same file), renamed into place.
  return name ? file_.Commit(error) : file_.Close(error);
}

bool VideoRecorder::BeginsAsVideo() const {
  const std::string type = VideoType(path_);
  unsigned char head[8] = {};
  const int fd = open(file_.TemporaryPath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = 0;
  while ((n = pread(fd, head, sizeof head, 0)) < 0 && errno == EINTR) {
  }
  close(fd);
  // ISO base media (mp4): its first box, 'ftyp', whose name follows its size.
  if (type == "mp4") return n >= 8 && std::memcmp(head + 4, "ftyp", 4) == 0;
  // Matroska and WebM: the EBML header's identifier.
  if (type == "mkv" || type == "webm") return n >= 4 && std::memcmp(head, "\x1A\x45\xDF\xA3", 4) == 0;
  return false;
}

void VideoRecorder::CloseLog() {
  if (log_ >= 0) close(log_);
  log_ = -1;
}

void VideoRecorder::ClosePipes() {
  for (Stream* s : {&video_, &audio_}) {
    if (s->fd >= 0) close(s->fd);
    s->fd = -1;
    s->pending.Clear();
  }
}

void VideoRecorder::StopEncoder() {
  // The whole group: a wrapper script's children as well.
  if (group_ > 0) kill(-group_, SIGKILL);
  group_ = -1;
  for (pid_t* child : {&encoder_, &coder_}) {
    if (*child <= 0) continue;
    kill(*child, SIGKILL);
    while (waitpid(*child, nullptr, 0) < 0 && errno == EINTR) {
    }
    *child = -1;
  }
}

void VideoRecorder::Abort() {
  ClosePipes();
  StopEncoder();
  file_.Discard();
  CloseLog();
  failed_ = true;
}

}  // namespace host
