#include "apps/orb/orb_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "apps/orb/module_lookup.h"
#include "apps/orb/run_end.h"
#include "driver/demo.h"
#include "host/audio/audio_converter.h"
#include "host/audio/audio_device.h"
#include "host/audio/audio_wav.h"
#include "host/os/input_file.h"
#include "host/os/output_file.h"
#include "host/os/signals.h"
#include "host/os/standard_streams.h"
#include "host/os/terminal.h"
#include "host/record/recorder.h"
#include "host/video/frame_image.h"
#include "host/video/frame_stats.h"
#include "host/video/frame_writer.h"
#include "host/video/window.h"
#include "modplay/gus.h"
#include "platform/errors.h"
#include "platform/machine.h"
#include "viewer/picture.h"
#include "viewer/show_digest.h"

namespace apps {

namespace {

constexpr const char* kDefaultRecording = "orb.mp4";
constexpr uint32_t kOutputRate = 48000;

// A text written whole or not at all, like every output.
bool WriteText(const std::string& path, std::string_view text, std::string* error) {
  host::OutputFile out;
  if (!out.Open(path, error)) return false;
  out.Write(text.data(), text.size());
  return out.Commit(error);
}

bool WriteTimeline(const std::string& path, const driver::Demo& demo, bool complete, std::string* error) {
  std::string text;
  for (const auto& e : demo.Timeline())
    text += e.name + ' ' + std::to_string(e.start) + ' ' + std::to_string(e.end) + '\n';
  if (complete) text += "graphics 0 " + std::to_string(demo.GraphicsRetraces()) + '\n';
  return WriteText(path, text, error);
}

// The card has one sink: this one hands its output on to two, either of
// which may be absent.
class SoundTee : public platform::AudioSink {
 public:
  SoundTee(platform::AudioSink* first, platform::AudioSink* second) : first_(first), second_(second) {}
  void Frames(const float* stereo, size_t frames, uint32_t rate) override {
    if (first_) first_->Frames(stereo, frames, rate);
    if (second_) second_->Frames(stereo, frames, rate);
  }

 private:
  platform::AudioSink* first_;
  platform::AudioSink* second_;
};

// The card's sound held back until the run begins to be heard (--start):
// the card renders all along, and what it made before is dropped.
class SoundGate : public platform::AudioSink {
 public:
  explicit SoundGate(platform::AudioSink* next) : next_(next) {}
  void Open() { open_ = true; }
  void Frames(const float* stereo, size_t frames, uint32_t rate) override {
    if (open_ && next_) next_->Frames(stereo, frames, rate);
  }

 private:
  platform::AudioSink* next_;
  bool open_ = false;
};

bool MakeFolder(const std::string& dir, std::string* error) {
  if (mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    *error = host::PrintableName(dir) + ": not a folder";
    return false;
  }
  *error = host::PrintableName(dir) + ": " + std::strerror(errno);
  return false;
}

// Whether `path` can be written, found out before the show runs: a file of
// the kind the output will be written to is made beside it and removed
// again, and what is at the path is not touched. Devices and pipes are
// taken as they are.
bool CanWrite(const std::string& path, std::string* error) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return true;
  host::OutputFile probe;
  return probe.Open(path, error);  // the probe's temporary file goes with it
}

// A frame of --frames, or the temporary file of one that a killed run left.
bool IsFrameFile(const std::string& name) {
  std::string frame = name;
  if (!frame.empty() && frame[0] == '.') {
    size_t dot = frame.rfind('.');
    if (dot == 0 || frame.size() - dot != 7) return false;
    frame = frame.substr(1, dot - 1);
  }
  constexpr size_t kDigitsAt = 6;  // after "frame-"
  if (frame.size() < kDigitsAt + 6 + 4 || frame.compare(0, kDigitsAt, "frame-") != 0 ||
      frame.compare(frame.size() - 4, 4, ".png") != 0)
    return false;
  for (size_t i = kDigitsAt; i < frame.size() - 4; ++i)
    if (frame[i] < '0' || frame[i] > '9') return false;
  return true;
}

// The frames of an earlier run in the folder, which are to be replaced;
// false when something else is there, which a run must not mix with its
// frames.
bool EarlierFrames(const std::string& dir, std::vector<std::string>* frames, std::string* error) {
  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(dir.c_str()), closedir);
  if (!folder) {
    *error = dir + ": " + std::strerror(errno);
    return false;
  }
  while (const dirent* e = readdir(folder.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!IsFrameFile(name)) {
      *error = dir + " holds " + name +
               ", which is not a frame: --frames takes a new or empty folder, or one with only the frames of an "
               "earlier run";
      return false;
    }
    frames->push_back(dir + "/" + name);
  }
  return true;
}

// Exit code 2: outputs that would overwrite each other or the module.
constexpr int kRefused = 2;

// Every file the run is to write, before any of the show runs: a show that
// cannot keep its result fails at once, not at its end; one whose outputs
// meet each other or the module (at `module`, empty: none) is refused. 0,
// or the exit code.
int CheckOutputs(const OrbOptions& o, const std::string& module, std::string* error) {
  std::vector<host::RunPath> paths;
  for (const auto& [role, file] :
       {std::pair{"--record", &o.record}, std::pair{"--wav", &o.wav}, std::pair{"--timeline", &o.timeline},
        std::pair{"--digest", &o.digest}, std::pair{"--frames", &o.frames_dir}})
    if (!file->empty()) paths.push_back({role, *file});
  if (o.music != false && !module.empty() && !host::IsStandardInput(module))
    paths.push_back({o.module.empty() ? "the show's module" : "--module", module, false});
  *error = host::FindSameFile(paths);
  if (!error->empty()) return kRefused;
  // A video takes long to make: one already there is replaced only when asked.
  struct stat st {};
  if (!o.record.empty() && !o.force && stat(o.record.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    *error = host::PrintableName(o.record) + " exists: give --force to replace it";
    return kRefused;
  }
  std::vector<std::string> earlier;
  if (!o.frames_dir.empty()) {
    if (!MakeFolder(o.frames_dir, error)) return 1;
    if (!EarlierFrames(o.frames_dir, &earlier, error)) return kRefused;
    if (!CanWrite(o.frames_dir + "/frame-000000.png", error)) return 1;
  }
  for (const std::string* file : {&o.record, &o.wav, &o.timeline, &o.digest})
    if (!file->empty() && !CanWrite(*file, error)) return 1;
  if (earlier.empty()) return 0;
  for (const std::string& frame : earlier) {
    if (unlink(frame.c_str()) != 0 && errno != ENOENT) {
      *error = "cannot remove " + host::PrintableName(frame) + ": " + std::strerror(errno);
      return 1;
    }
  }
  std::fprintf(stderr, "orb: removed the %zu frames of an earlier run from %s\n", earlier.size(),
               host::PrintableName(o.frames_dir).c_str());
  return 0;
}

// The port at which the emulated card answers: --gus-port; else where
// ULTRASND points the player, when a card can answer there; else 0x220. The
// player finds the card only at the port ULTRASND gives it, as on the PC the
// show was made for, so a card elsewhere plays nothing: that is said here,
// before the show, since the show itself never says it.
uint16_t CardPort(const OrbOptions& o, const char* ultrasnd) {
  uint16_t player = modplay::GusBasePortFromUltrasnd(ultrasnd ? ultrasnd : "");
  std::string problem = CardPortProblem(player);
  uint16_t card = o.gus_port ? *o.gus_port : (ultrasnd && problem.empty() ? player : platform::kDefaultGusPort);
  if (!o.gus || o.music == false || card == player) return card;
  std::string where = ultrasnd ? "ULTRASND=" + host::PrintableName(ultrasnd) : "ULTRASND is not set";
  if (o.gus_port)
    std::fprintf(stderr, "orb: the card answers at 0x%03X but the player looks for it at 0x%03X (%s); no music\n", card,
                 player, where.c_str());
  else
    std::fprintf(stderr, "orb: %s points the player at port 0x%03X, where no card can answer (%s); no music\n",
                 where.c_str(), player, problem.c_str());
  return card;
}

// A stop of the run from this side of the machine: the window closed, a
// signal came, or a frame could not be kept.
class Stop : public platform::Shutdown {
 public:
  Stop(RunEnd end, const std::string& why) : platform::Shutdown(why), end_(end) {}
  RunEnd end() const { return end_; }

 private:
  RunEnd end_;
};

// Everything the run holds on this machine; the destructor gives it all
// back, on every way out.
struct Session {
  explicit Session(const OrbOptions& o) : options(o), window(o.window) {}
  OrbOptions options;              // a copy: a show that falls back to headless records to kDefaultRecording
  bool default_recording = false;  // the record is the no-display fallback, named in full at the end
  FoundModule module;              // what the show is to play, and where it was looked for
  std::string module_note;         // why there is no music, to be told once the music is asked for
  const driver::Demo* demo = nullptr;
  host::Terminal terminal;
  host::Window window;
  host::AudioDevice audio;
  host::WavWriter wav;
  std::unique_ptr<host::AudioConverter> converter;
  std::unique_ptr<host::VideoRecorder> recorder;
  std::unique_ptr<viewer::ShowDigest> digest;  // with --digest
  std::unique_ptr<SoundTee> sound_tee;         // the card's sound to the converter and the digest
  std::unique_ptr<SoundGate> sound_gate;       // with --start
  // With --frames, from the first frame on.
  std::unique_ptr<host::FrameWriter> frame_writer;
  // With --start: the retrace at which the run begins to be seen and heard,
  // once known, and whether it has begun (all along without --start).
  std::optional<int64_t> start_at;
  bool begun = true;
  // The picture of the retrace, taken once for the window, the frames, the
  // video and the digest.
  std::unique_ptr<viewer::Picture> picture = std::make_unique<viewer::Picture>();
  bool headless = true;
  bool progress = false;
  bool progress_shown = false;
  bool progress_ended = false;
  std::chrono::steady_clock::time_point progress_began{}, last_progress{};
  int64_t progress_first = 0;  // the frames before the progress line began
  size_t progress_width = 0;
  int64_t frames_seen = 0;
  int64_t pauses_seen = 0;
  host::FrameStats frame_stats{platform::Vga::RetraceBegin(1) - platform::Vga::RetraceBegin(0)};

  ~Session() {
    audio.Close();
    window.Close();
    if (recorder) recorder->Abort();
    terminal.Restore();
  }
};

// The progress line's text, padded to cover the longer one before it.
void WriteProgress(Session& s, std::string text) {
  size_t width = text.size();
  if (width < s.progress_width) text.append(s.progress_width - width, ' ');
  s.progress_width = width;
  std::fprintf(stderr, "\r%s", text.c_str());
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ShowSeconds(int64_t frames) { return static_cast<double>(frames) * platform::kDotsPerFrame / platform::kDotHz; }

// A recording's progress on standard error, a line written over: the frame,
// the share of the show and the time left at the pace so far. The show's
// length is that of a whole run; a key ends it sooner, short of 100%.
void ShowProgress(Session& s, int64_t frame) {
  if (!s.progress || s.progress_ended) return;
  auto now = std::chrono::steady_clock::now();
  if (s.progress_shown && now - s.last_progress < std::chrono::milliseconds(250)) return;
  if (!s.progress_shown) {
    if (!s.terminal.AtLineStart()) std::fputs("\n", stderr);
    s.progress_shown = true;
    s.progress_began = now;
    s.progress_first = frame - 1;  // the frames before this one
  }
  s.last_progress = now;
  int64_t total = s.demo && !s.demo->MusicEnabled ? driver::kShowRetracesWithoutMusic : driver::kShowRetracesWithMusic;
  int percent = static_cast<int>(std::min<int64_t>(100, frame * 100 / total));
  char text[160];
  int n = std::snprintf(text, sizeof text, "orb: rendering frame %lld of %lld (%d%%, %.1f s of the show)",
                        static_cast<long long>(frame), static_cast<long long>(total), percent, ShowSeconds(frame));
  if (int64_t done = frame - s.progress_first; done > 1 && n > 0) {
    double left = Seconds(now - s.progress_began) / static_cast<double>(done) *
                  static_cast<double>(std::max<int64_t>(0, total - frame));
    std::snprintf(text + n, sizeof text - n, ", %.0f s left", left);
  }
  WriteProgress(s, text);
}

// The progress line ends, with what was rendered: when the graphics mode
// ends, before the show's end text, or when the run stops.
void EndProgress(Session& s) {
  if (!s.progress_shown || s.progress_ended) return;
  s.progress_ended = true;
  char text[160];
  std::snprintf(text, sizeof text, "orb: rendered %lld frames (%.1f s of the show) in %.1f s",
                static_cast<long long>(s.frames_seen - s.progress_first), ShowSeconds(s.frames_seen - s.progress_first),
                Seconds(std::chrono::steady_clock::now() - s.progress_began));
  WriteProgress(s, text);
  std::fputs("\n", stderr);
}

// A message of the window's, on a line of its own: the terminal may be in
// the middle of the show's question.
void WindowNotice(Session& s, const std::string& text) {
  if (s.terminal.OutputIsTerminal() && isatty(STDERR_FILENO) && !s.terminal.AtLineStart()) s.terminal.Write("\n");
  std::fprintf(stderr, "orb: %s\n", text.c_str());
}

// --- before the show ---

// The current folder, absolute, when the default recording can be written
// there; else why not.
bool WritableCurrentFolder(std::string* folder, std::string* why) {
  std::error_code error;
  std::filesystem::path cwd = std::filesystem::current_path(error);
  if (error) {
    *why = "the current folder cannot be found (" + error.message() + ")";
    return false;
  }
  *folder = cwd.string();
  if (access(folder->c_str(), W_OK | X_OK) == 0) return true;
  *why = "the current folder " + host::PrintableName(*folder) + " cannot be written (" + std::strerror(errno) + ")";
  return false;
}

// Where the show goes: the window when one opens; else headless, which
// without a window asked for records the show to kDefaultRecording.
bool ChooseOutput(Session& s) {
  if (s.options.output == OrbOptions::Output::Headless) return true;
  std::string why;
  s.window.SetNotice([&s](const std::string& text) { WindowNotice(s, text); });
  if (host::DisplayAvailable(&why) && s.window.Open(&why)) {
    s.headless = false;
  } else if (s.options.output == OrbOptions::Output::Window) {
    std::fprintf(stderr, "orb: cannot open a window: %s\n", why.c_str());
    return false;
  } else {
    std::string folder, problem;
    if (!WritableCurrentFolder(&folder, &problem)) {
      std::fprintf(stderr, "orb: %s; the show would be rendered headless to %s, but %s\n", why.c_str(),
                   kDefaultRecording, problem.c_str());
      return false;
    }
    s.options.record = (std::filesystem::path(folder) / kDefaultRecording).string();
    s.default_recording = true;
    std::fprintf(stderr, "orb: %s; rendering the show headless to %s\n", why.c_str(),
                 host::PrintableName(s.options.record).c_str());
    s.options.force = true;  // its own file, made again
  }
  return true;
}

// The module the show is to play: the one --module names, which must be
// readable; else the first found where it is looked for. 0, or the exit code.
int LocateModule(Session& s) {
  const OrbOptions& o = s.options;
  if (!o.module.empty()) {
    s.module.path = o.module;
    s.module.file = host::OpenInput(o.module);
    if (s.module.file.problem == host::InputFile::Problem::kNone) return 0;
    std::fprintf(stderr, "orb: %s: %s\n", host::PrintableName(o.module).c_str(), s.module.file.error.c_str());
    return 1;
  }
  if (o.music != false) s.module = FindModule(ModulePlaces(ThisInstall(), driver::kModuleName));
  return 0;
}

// The files checked, the video encoder started and the digest begun; 0, or
// the exit code.
int OpenRecording(Session& s) {
  const OrbOptions& o = s.options;
  std::string error;
  std::string module = s.module.path.empty() ? driver::kModuleName : s.module.path;
  if (int refused = CheckOutputs(o, module, &error); refused != 0) {
    std::fprintf(stderr, "orb: %s\n", error.c_str());
    return refused;
  }
  if (!o.record.empty()) {
    s.recorder = std::make_unique<host::VideoRecorder>();
    if (!s.recorder->Open(o.record, &error)) {
      std::fprintf(stderr, "orb: %s\n", error.c_str());
      return 1;
    }
  }
  if (!o.digest.empty()) s.digest = std::make_unique<viewer::ShowDigest>();
  s.progress = s.headless && isatty(STDERR_FILENO) && (!o.record.empty() || !o.frames_dir.empty());
  return 0;
}

platform::MachineConfig MachineConfigFor(const Session& s, const char* ultrasnd) {
  const OrbOptions& o = s.options;
  platform::MachineConfig config;
  // A window's run with --start goes on in real time from the start (Begun).
  bool real_time = !s.headless && !o.start;
  config.clock = real_time ? platform::ClockMode::RealTime : platform::ClockMode::Virtual;
  if (o.heap_budget) config.heap_budget = *o.heap_budget;
  if (o.dos_budget) config.dos_budget = *o.dos_budget;
  config.gus_present = o.gus;
  config.gus_port = CardPort(o, ultrasnd);
  return config;
}

// The show opens its module by name when its music starts. The host finds
// it first (LocateModule) and hands it to the machine: what is not a file (a
// FIFO that would hang the show, a device read as an endless module) is
// never read as one. Such a file leaves the show silent, as a module that
// cannot be opened does, and is named at once; a module that is missing
// or cannot be opened is told when the music is asked for (TellNoModule).
void ProvideModule(platform::Machine& pc, Session& s) {
  if (s.options.music == false) return;
  host::InputFile& in = s.module.file;
  if (s.module.path.empty()) {
    s.module_note = NoModuleMessage(s.module.tried);
    pc.files().Provide(driver::kModuleName, platform::DosFiles::Refusal{std::strerror(ENOENT)});
  } else if (in.problem == host::InputFile::Problem::kNone && in.from_memory) {
    pc.files().Provide(driver::kModuleName, std::move(in.bytes));
  } else if (in.problem == host::InputFile::Problem::kNone) {
    pc.files().Provide(driver::kModuleName, in.file.release());
  } else {
    std::string said = host::PrintableName(s.module.path) + ": " + in.error + "; the show goes on without music";
    if (in.problem == host::InputFile::Problem::kCannotOpen)
      s.module_note = said;
    else
      std::fprintf(stderr, "orb: %s\n", said.c_str());
    pc.files().Provide(driver::kModuleName, platform::DosFiles::Refusal{in.error});
  }
  if (!pc.gf1()) s.module_note.clear();  // no card, no music: the module is not looked at
}

// Why the music that was asked for is not there, once: with --music before
// the show, after the answer to the question otherwise.
void TellNoModule(Session& s) {
  if (s.module_note.empty()) return;
  if (s.options.music != true && !(s.demo && s.demo->MusicEnabled)) return;
  if (s.terminal.OutputIsTerminal() && !s.terminal.AtLineStart()) std::fputs("\n", stderr);
  std::fprintf(stderr, "orb: %s\n", s.module_note.c_str());
  s.module_note.clear();
}

// The card's sound: to the audio device in a window, to the WAV file, and
// to the video's sound track while the graphics mode runs; with --digest,
// also to the digest, as the card made it. With none of the first three
// nothing is converted. The device and the sound track take the sound
// as it comes, a few milliseconds after the card made it; a WAV file alone
// does not mind when it comes, and the sound is converted in large blocks.
bool OpenSound(Session& s, platform::Machine& pc) {
  const OrbOptions& o = s.options;
  std::string error;
  if (!o.wav.empty() && !s.wav.Open(o.wav, kOutputRate, &error)) {
    if (!host::InterruptRequested()) std::fprintf(stderr, "orb: %s\n", error.c_str());
    return false;
  }
  if (!s.headless && pc.gf1() && !s.audio.Open(kOutputRate, &error))
    std::fprintf(stderr, "orb: no audio device (%s); the show goes on without sound\n", error.c_str());
  platform::AudioSink* sink = nullptr;
  if (pc.gf1() && (s.audio.IsOpen() || s.wav.IsOpen() || s.recorder)) {
    s.converter = std::make_unique<host::AudioConverter>(
        kOutputRate,
        [&s, &pc](const int16_t* stereo, size_t frames) {
          if (s.audio.IsOpen()) s.audio.Push(stereo, frames);
          if (s.wav.IsOpen()) s.wav.Write(stereo, frames);
          if (s.recorder && pc.vga().Mode() == platform::kMode13h) s.recorder->AddAudio(stereo, frames);
        },
        s.audio.IsOpen() || s.recorder ? host::ResamplerMode::kLive : host::ResamplerMode::kOffline,
        // The device alone hears the sound at 16 bits; files keep the
        // finer conversion they always had.
        s.wav.IsOpen() || s.recorder ? host::ResamplerQuality::kTwentyBit : host::ResamplerQuality::kSixteenBit);
    sink = s.converter.get();
  } else if (!pc.gf1() && !o.wav.empty()) {
    std::fprintf(stderr, "orb: no sound card (--no-gus): %s stays silent\n", host::PrintableName(o.wav).c_str());
  }
  if (s.digest) {
    s.sound_tee = std::make_unique<SoundTee>(sink, s.digest.get());
    sink = s.sound_tee.get();
  }
  if (o.start) {
    s.sound_gate = std::make_unique<SoundGate>(sink);
    sink = s.sound_gate.get();
  }
  if (pc.gf1()) pc.gf1()->SetSink(sink);
  return true;
}

// The show's text to the terminal, and its keys from it.
void ConnectTerminal(Session& s, platform::Machine& pc) {
  // The progress line is done before the show's text.
  pc.console().SetOutput({[&s] {
                            EndProgress(s);
                            s.terminal.Clear();
                          },
                          [&s](std::string_view t) {
                            EndProgress(s);
                            s.terminal.Write(t);
                          }});
  if (!s.options.music.has_value() || !s.headless) s.terminal.EnterKeyMode();
}

// --- the hooks the machine calls ---

// Whether the frame was shown. Behind real time (a late wake-up, a slow
// host), the next retrace is already due and would replace this frame at
// once: only the newest is shown, so that the window never holds the show
// back.
bool ShowInWindow(Session& s, platform::Machine& pc) {
  std::string error;
  if (!s.window.IsOpen() && !s.window.Open(&error)) throw Stop(RunEnd::kFailed, "cannot open a window: " + error);
  bool shown = pc.HostNow() < platform::Vga::RetraceBegin(pc.NextRetrace());
  if (shown) s.window.Present(*s.picture);
  return shown;
}

// The frame as a PNG file in --frames and in the video.
void KeepFrame(Session& s, int64_t frame) {
  const OrbOptions& o = s.options;
  if (!o.frames_dir.empty()) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06lld.png", static_cast<long long>(frame));
    // Encoded on the writer's threads, named in order, flushed to the disk
    // together at the end (FinishFrames).
    if (!s.frame_writer) s.frame_writer = std::make_unique<host::FrameWriter>();
    if (!s.frame_writer->Add(o.frames_dir + name, *s.picture)) throw Stop(RunEnd::kFailed, s.frame_writer->Error());
  }
  if (!s.recorder) return;
  if (!s.recorder->AddFrame(s.picture->Rgb())) throw Stop(RunEnd::kFailed, s.recorder->Error());
}

void CountFrame(Session& s, platform::Machine& pc, bool shown) {
  platform::Time due = platform::Vga::RetraceBegin(pc.NextRetrace() - 1);
  if (pc.Pauses() != s.pauses_seen) s.frame_stats.Resumed();
  s.pauses_seen = pc.Pauses();
  if (shown) {
    s.frame_stats.Shown(due, pc.HostNow(), host::ProcessCpuNanos());
  } else {
    s.frame_stats.Dropped(due, host::ProcessCpuNanos());
  }
  if (!s.headless) s.frame_stats.Wakes({pc.Sleeps(), s.audio.Callbacks(), host::ProcessContextSwitches()});
}

// --start: whether the run has begun to be seen and heard by this frame,
// which begins it when it is the one. From there the window's machine goes
// on in real time; headless, as it ran.
bool Begun(Session& s, platform::Machine& pc, int64_t frame) {
  if (s.begun) return true;
  if (!s.start_at || frame < *s.start_at) return false;
  s.begun = true;
  if (!s.headless) pc.EnterRealTime();
  if (s.sound_gate) s.sound_gate->Open();
  return true;
}

// Each retrace of the graphics mode is a frame of the show; the text modes
// have none.
void OnRetrace(Session& s, platform::Machine& pc, const platform::Vga& vga) {
  TellNoModule(s);
  if (vga.Mode() != platform::kMode13h) {
    if (s.window.IsShown()) s.window.Close();
    s.frame_stats.Pause();
    EndProgress(s);
    return;
  }
  int64_t frame = pc.GraphicsFrame();
  if (s.options.key_at.count(frame)) pc.keyboard().Push({' ', platform::scan::kSpace});
  if (!Begun(s, pc, frame)) return;
  s.picture->Take(vga);
  bool shown = s.headless || ShowInWindow(s, pc);
  KeepFrame(s, frame);
  if (s.digest) s.digest->Frame(*s.picture, frame);
  if (s.options.stats) CountFrame(s, pc, shown);
  s.frames_seen = frame + 1;
  ShowProgress(s, frame + 1);
}

// The Pause key holds the machine in this call, its sound stopped with what
// the device had queued, while the window goes on redrawing its frame and
// can still be closed. The machine takes the gap, held longer than
// platform::kPauseThreshold, as a pause: its clock goes on from where it
// stood, and the show cannot tell.
void HoldWhilePaused(Session& s, platform::Machine& pc) {
  const auto shortest = std::chrono::nanoseconds(2 * platform::kPauseThreshold / 1000);
  const auto held_from = std::chrono::steady_clock::now();
  s.audio.SetPaused(true);
  bool open = true;
  while (open && !host::InterruptRequested() &&
         (s.window.Paused() || std::chrono::steady_clock::now() - held_from < shortest)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    open = s.window.PumpEvents(pc.keyboard());
  }
  s.audio.SetPaused(false);
  if (host::InterruptRequested()) throw Stop(RunEnd::kInterrupted, "interrupted");
  if (!open) throw Stop(RunEnd::kWindowClosed, "window closed");
}

void Pump(Session& s, platform::Machine& pc) {
  if (host::InterruptRequested()) throw Stop(RunEnd::kInterrupted, "interrupted");
  if (s.wav.Failed()) throw Stop(RunEnd::kFailed, s.wav.Error());
  if (!s.headless && !s.window.PumpEvents(pc.keyboard())) throw Stop(RunEnd::kWindowClosed, "window closed");
  if (!s.headless && s.window.Paused()) HoldWhilePaused(s, pc);
  while (auto k = s.terminal.PollKey()) pc.keyboard().Push(*k);
}

bool WaitForKey(Session& s, platform::Machine& pc) {
  auto k = s.terminal.WaitKey();
  if (host::InterruptRequested()) throw Stop(RunEnd::kInterrupted, "interrupted");
  if (!k) return false;
  pc.keyboard().Push(*k);
  return true;
}

platform::MachineHost MakeHooks(Session& s, platform::Machine& pc) {
  platform::MachineHost hooks;
  hooks.retrace_begin = [&s, &pc](const platform::Vga& vga) { OnRetrace(s, pc, vga); };
  hooks.pump = [&s, &pc] { Pump(s, pc); };
  hooks.wait_for_key = [&s, &pc] { return WaitForKey(s, pc); };
  return hooks;
}

// --- the show and after ---

// With --start at a part, the run begins at the part's first retrace,
// which the show tells as the part begins.
driver::DemoOptions DemoOptionsFor(Session& s) {
  driver::DemoOptions options{.music = s.options.music};
  options.on_part = [&s](const char* part) { s.window.SetPart(part); };
  const std::optional<OrbOptions::Start>& start = s.options.start;
  if (start && start->part.empty()) s.start_at = start->retrace;
  if (start) s.begun = false;
  if (start && !start->part.empty()) {
    options.part_begins = [&s](const std::string& name, int64_t first) {
      if (!s.start_at && name == s.options.start->part) s.start_at = first;
    };
  }
  return options;
}

// A signal tells of itself whatever stopped the show; a closed window is
// the user's way out and says nothing.
RunResult Stopped(Session& s, RunEnd end, const char* why) {
  s.window.Close();
  s.terminal.Restore();
  if (host::InterruptRequested()) {
    EndProgress(s);
    std::fprintf(stderr, "%sorb: %s\n", s.progress ? "" : "\n", host::InterruptDescription());
    return {.end = RunEnd::kInterrupted, .signal = host::InterruptSignal()};
  }
  if (end == RunEnd::kWindowClosed) {
    // The shell's prompt on a line of its own, not after the question.
    if (s.terminal.OutputIsTerminal() && !s.terminal.AtLineStart()) s.terminal.Write("\n");
    return {.end = end};
  }
  EndProgress(s);
  std::fprintf(stderr, "orb: %s\n", why);
  return {.end = RunEnd::kFailed};
}

RunResult RunDemo(Session& s, driver::Demo& demo) {
  try {
    return {.end = RunEnd::kCompleted, .code = demo.Run()};
  } catch (const platform::RuntimeError& e) {
    s.window.Close();
    s.terminal.Restore();
    EndProgress(s);
    std::fprintf(stderr, "%s\n", e.what());
    return {.end = RunEnd::kRuntimeError, .code = e.code()};
  } catch (const Stop& e) {
    return Stopped(s, e.end(), e.what());
  } catch (const platform::Shutdown& e) {
    return Stopped(s, RunEnd::kFailed, e.what());
  }
}

// A file that could not be finished. A signal that came meanwhile (an output
// pipe opened or written at the end, the encoder finishing) ends the run as
// one during the show does, with 128 + the signal.
void ReportFinishError(const std::string& error, RunResult* result) {
  if (host::InterruptRequested()) {
    if (result->end != RunEnd::kInterrupted) std::fprintf(stderr, "orb: %s\n", host::InterruptDescription());
    *result = {.end = RunEnd::kInterrupted, .signal = host::InterruptSignal()};
    return;
  }
  std::fprintf(stderr, "orb: %s\n", error.c_str());
  result->finish_failed = true;
}

// A show that ran to its end is kept in the video; one stopped early is not.
void FinishRecording(Session& s, bool complete, RunResult* result) {
  if (!s.recorder) return;
  if (!complete) {
    s.recorder->Abort();
    return;
  }
  std::string error;
  if (!s.recorder->Finish(&error)) {
    ReportFinishError(error, result);
  } else if (s.progress || s.default_recording) {
    std::fprintf(stderr, "orb: wrote %s\n", host::PrintableName(s.options.record).c_str());
  }
}

// The frames still queued when the show ended, written; one that cannot be
// fails the run as it would have during the show. A run that failed or
// was interrupted drops them.
void WaitForFrames(Session& s, RunResult* result) {
  if (!s.frame_writer) return;
  std::string error;
  if (result->end == RunEnd::kInterrupted || result->end == RunEnd::kFailed) {
    s.frame_writer->Abort();
  } else if (!s.frame_writer->Finish(&error)) {
    std::fprintf(stderr, "orb: %s\n", error.c_str());
    result->end = RunEnd::kFailed;
  }
}

// The frames, each renamed into place as it came, flushed to the disk at
// once: a sync of each would slow a whole show's frames many times over.
void FinishFrames(const std::string& dir) {
  int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  syncfs(folder);
  close(folder);
}

// A run that ended by a signal or a failure keeps none of its files (what
// was at their names stays); one that ended by itself, by the show's error
// or by a closed window keeps what it made.
void Finish(Session& s, const driver::Demo& demo, RunResult* result) {
  const OrbOptions& o = s.options;
  EndProgress(s);
  WaitForFrames(s, result);
  bool complete = result->end == RunEnd::kCompleted;
  bool keep = result->end != RunEnd::kInterrupted && result->end != RunEnd::kFailed;
  if (s.converter) s.converter->Flush();
  s.audio.Close();
  std::string error;
  if (!keep) s.wav.Discard();
  if (s.wav.IsOpen() && !s.wav.Close(&error)) ReportFinishError(error, result);
  if (keep && !o.timeline.empty() && !WriteTimeline(o.timeline, demo, complete, &error))
    ReportFinishError(error, result);
  if (keep && s.digest && !WriteText(o.digest, s.digest->Listing(demo), &error)) ReportFinishError(error, result);
  if (keep && !o.frames_dir.empty()) FinishFrames(o.frames_dir);
  FinishRecording(s, complete, result);
  if (o.stats) {
    if (s.terminal.OutputIsTerminal() && !s.terminal.AtLineStart()) std::fputs("\n", stderr);
    std::fputs(host::FormatFrameStats(s.frame_stats.Summarize(), !s.headless, s.window.Drawing()).c_str(), stderr);
  }
}

}  // namespace

int RunOrb(const OrbOptions& options) {
  host::InstallInterruptFlag();
  host::InstallJobControl();
  // A file size limit comes back from the write as EFBIG, which is told.
  std::signal(SIGXFSZ, SIG_IGN);
  Session s(options);
  if (!ChooseOutput(s) || LocateModule(s) != 0) return ExitCode({.end = RunEnd::kFailed});
  if (int refused = OpenRecording(s); refused != 0) return refused;
  const char* ultrasnd = std::getenv("ULTRASND");
  // The machine and the show are large: they live on the heap.
  auto machine = std::make_unique<platform::Machine>(MachineConfigFor(s, ultrasnd));
  platform::Machine& pc = *machine;
  if (ultrasnd) pc.env().Set("ULTRASND", ultrasnd);
  ProvideModule(pc, s);
  TellNoModule(s);
  if (!OpenSound(s, pc)) {
    // A signal that came while a pipe was opened ends the run as any signal does.
    if (!host::InterruptRequested()) return ExitCode({.end = RunEnd::kFailed});
    std::fprintf(stderr, "orb: %s\n", host::InterruptDescription());
    return host::InterruptExitCode();
  }
  ConnectTerminal(s, pc);
  pc.SetHost(MakeHooks(s, pc));
  auto demo = std::make_unique<driver::Demo>(pc, DemoOptionsFor(s));
  s.demo = demo.get();
  RunResult result = RunDemo(s, *demo);
  s.frame_stats.SetPauses({.count = pc.Pauses(), .total = pc.PausedTime()});
  s.frame_stats.SetPresented(s.window.Counts());
  bool never_begun = !s.begun && result.end == RunEnd::kCompleted;
  if (never_begun) {
    std::fprintf(stderr, "orb: --start %lld: the show's graphics mode ended after %lld retraces, before it\n",
                 static_cast<long long>(s.start_at.value_or(0)), static_cast<long long>(demo->GraphicsRetraces()));
    result.end = RunEnd::kFailed;  // nothing was seen: no file is kept
  }
  Finish(s, *demo, &result);
  // The show's text that did not reach standard output (a closed pipe is
  // a signal, told already).
  if (int e = s.terminal.WriteError(); e != 0 && e != EPIPE) {
    std::fprintf(stderr, "orb: standard output: %s\n", std::strerror(e));
    result.finish_failed = true;
  }
  return never_begun ? kRefused : ExitCode(result);
}

}  // namespace apps
