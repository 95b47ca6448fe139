/*
 * Streams raw pictures through a pipe to a child ffmpeg that encodes them into a temporary video,
 * while the sound gathers in a temporary WAV beside it. Open starts both, AddFrame and AddAudio
 * feed them, and Finish closes the pipe, waits for the encoder and runs a second ffmpeg that joins
 * the two under the final path. The frame count decides how long the sound must be. Abort, which
 * the destructor also calls, ends a running encoder and removes both temporary files.
 */
#include "host/recorder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/standard_streams.h"

extern char** environ;

namespace host {

namespace {

std::string Extension(const std::string& path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  // A dot before the last slash belongs to a directory: "a.b/show" has no extension, while
  // "a.b/Show.MP4" gives "mp4".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Runs argv (no shell involved) and waits; the exit status, or -1.
int RunAndWait(const std::vector<std::string>& args, int stdin_fd, pid_t* started = nullptr) {
  // The pointers refer into the strings of args, which must stay unchanged until the spawn is
  // done.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&fa, stdin_fd, 0);
  int devnull = open("/dev/null", O_WRONLY);
  if (devnull >= 0) {
    posix_spawn_file_actions_adddup2(&fa, devnull, 1);
    posix_spawn_file_actions_adddup2(&fa, devnull, 2);
  }
  // A process group of its own: Ctrl+C at the terminal reaches only this
  // program, which then ends the encoder itself, rather than killing the
  // encoder under it first (the show would then end with a broken pipe).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (devnull >= 0) close(devnull);
  // posix_spawn returns the error number itself and does not report through errno.
  if (rc != 0) return -1;
  // With `started` the child is left running and 0 says just that it was spawned; the caller has
  // to reap it with waitpid.
  if (started) {
    *started = pid;
    return 0;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The bound includes p.size() so that an empty last entry counts too: "/bin:" tries /bin and
  // then, as PATH rules have it, the current directory.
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

bool VideoRecorder::Open(const std::string& path, std::string* error) {
  std::string ext = Extension(path);
  if (ext != "mp4" && ext != "mkv" && ext != "webm") {
    *error = PrintableName(path) + ": unsupported video type (use .mp4, .mkv or .webm)";
    return false;
  }
  ffmpeg_ = FindOnPath("ffmpeg");
  if (ffmpeg_.empty()) {
    *error = "ffmpeg is needed to record a video and was not found on PATH (install it: apt-get install ffmpeg)";
    return false;
  }
  // The names are set only after the checks above, so a refused path leaves them empty and Abort
  // then unlinks nothing. For "show.mp4" the video part is "show.mp4.video-part.mp4": ffmpeg picks
  // the container by the ending.
  path_ = path;
  video_tmp_ = path + ".video-part." + ext;
  audio_tmp_ = path + ".audio-part.wav";
  if (!audio_.Open(audio_tmp_, kAudioRate, error)) return false;
  return StartEncoder(error);
}

bool VideoRecorder::StartEncoder(std::string* error) {
  std::string ext = Extension(path_);
  // Raw video has no header, so pixel format, size and rate must all stand before the input they
  // describe. The size has to match the bytes AddFrame writes for each frame.
  std::vector<std::string> args = {ffmpeg_, "-nostdin", "-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt",
                                   "rgb24", "-video_size", "320x200",
                                   // 25.175 MHz / (800 x 449): one frame per retrace
                                   "-framerate", "25175000/359200", "-i", "pipe:0",
                                   // 5 x 6 whole pixels: 4:3 and sharp
                                   "-vf", "scale=1600:1200:flags=neighbor"};
  if (ext == "webm") {
    args.insert(args.end(), {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1", "-b:v",
                             "0", "-crf", "30", "-pix_fmt", "yuv420p"});
  } else {
    // The upscaled frames are large flat blocks: x264's fastest preset
    // encodes the show with a third of the processor time of "veryfast",
    // and at quality 21 its pictures are closer to the frames than
    // "veryfast" at 18 (PSNR 53.0 dB against 50.4, SSIM 0.9970 against
    // 0.9962), for a file about 1.6 times the size.
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "21", "-pix_fmt", "yuv420p"});
  }
  args.push_back(video_tmp_);
  int fds[2];
  if (pipe(fds) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  // The encoder must not inherit the writing end: it would hold its own input open and never see
  // the end of the stream, and Finish would wait forever.
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  if (RunAndWait(args, fds[0], &encoder_) != 0) {
    close(fds[0]);
    close(fds[1]);
    *error = "could not start " + ffmpeg_;
    return false;
  }
  // With the reading end open in the encoder alone, a write fails once the encoder has gone,
  // instead of blocking on a full pipe.
  close(fds[0]);
  pipe_ = fds[1];
  // A write to a dead encoder then returns EPIPE, which AddFrame turns into a failure, where the
  // signal would end the whole program.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

// Blocks while the pipe is full, so a slow encoder holds the caller back. After one failed write
// all further frames are refused, since a frame cut short would shift every later picture.
bool VideoRecorder::AddFrame(const uint8_t* rgb) {
  if (pipe_ < 0 || failed_) return false;
  size_t left = 320 * 200 * 3;
  // A frame is 192000 bytes and a pipe may take less at once, so the rest is written from where
  // the last write stopped.
  while (left > 0) {
    ssize_t n = write(pipe_, rgb, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      return false;
    }
    rgb += n;
    left -= static_cast<size_t>(n);
  }
  ++frames_;
  return true;
}

void VideoRecorder::AddAudio(const int16_t* stereo, size_t frames) { audio_.Write(stereo, frames); }

bool VideoRecorder::Finish(std::string* error) {
  // Closing the pipe is what tells ffmpeg that the video is complete, so it must come before the
  // wait.
  if (pipe_ >= 0) {
    close(pipe_);
    pipe_ = -1;
  }
  int status = 0;
  bool video_ok = false;
  if (encoder_ > 0 && waitpid(encoder_, &status, 0) > 0) video_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  encoder_ = -1;
  // The sound track lasts as long as the pictures, silent where the card
  // gave nothing (no card, or no music).
  uint64_t wanted = static_cast<uint64_t>(frames_) * kAudioRate * 359200 / 25175000;
  // Room for 4096 stereo frames, two samples each; the last write is cut to what is still wanted.
  std::vector<int16_t> silence(2 * 4096, 0);
  while (audio_.IsOpen() && audio_.Frames() < wanted)
    audio_.Write(silence.data(), std::min<uint64_t>(4096, wanted - audio_.Frames()));
  std::string audio_error;
  if (!audio_.Close(&audio_error)) {
    *error = audio_error;
    unlink(video_tmp_.c_str());
    unlink(audio_tmp_.c_str());
    return false;
  }
  if (!video_ok || failed_) {
    *error = "ffmpeg could not encode " + PrintableName(path_);
    unlink(video_tmp_.c_str());
    unlink(audio_tmp_.c_str());
    return false;
  }
  std::string ext = Extension(path_);
  // The pictures are copied as they are and only the sound is encoded, with a codec chosen to suit
  // the container.
  std::vector<std::string> args = {ffmpeg_,    "-nostdin", "-y",  "-loglevel", "error", "-i",   video_tmp_, "-i",
                                   audio_tmp_, "-map",     "0:v", "-map",      "1:a",   "-c:v", "copy"};
  if (ext == "webm")
    args.insert(args.end(), {"-c:a", "libopus", "-b:a", "160k"});
  else if (ext == "mkv")
    args.insert(args.end(), {"-c:a", "flac"});
  else
    args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"});
  args.push_back(path_);
  int rc = RunAndWait(args, -1);
  // The parts go whether or not the join worked, and before its result is looked at.
  unlink(video_tmp_.c_str());
  unlink(audio_tmp_.c_str());
  if (rc != 0) {
    *error = "ffmpeg could not join the sound to " + PrintableName(path_);
    return false;
  }
  return true;
}

// After Finish the pipe and the encoder are already reset to -1, so those steps are skipped. The
// encoder is reaped before its file is unlinked, so it cannot create the file again afterwards.
void VideoRecorder::Abort() {
  if (pipe_ >= 0) {
    close(pipe_);
    pipe_ = -1;
  }
  if (encoder_ > 0) {
    kill(encoder_, SIGTERM);
    waitpid(encoder_, nullptr, 0);
    encoder_ = -1;
  }
  audio_.Close();
  if (!video_tmp_.empty()) unlink(video_tmp_.c_str());
  if (!audio_tmp_.empty()) unlink(audio_tmp_.c_str());
}

}  // namespace host
