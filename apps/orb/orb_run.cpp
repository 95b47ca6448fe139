#include "apps/orb/orb_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "driver/demo.h"
#include "host/audio_converter.h"
#include "host/audio_device.h"
#include "host/audio_wav.h"
#include "host/frame_image.h"
#include "host/frame_stats.h"
#include "host/recorder.h"
#include "host/terminal.h"
#include "host/window.h"
#include "modplay/gus.h"
#include "platform/errors.h"
#include "platform/machine.h"

namespace apps {

namespace {

constexpr const char* kDefaultRecording = "orb.mp4";
constexpr uint32_t kOutputRate = 48000;

bool WriteTimeline(const std::string& path, const driver::Demo& demo, bool complete, std::string* error) {
  std::ofstream out(path);
  if (!out) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  for (const auto& e : demo.Timeline()) out << e.name << ' ' << e.start << ' ' << e.end << '\n';
  if (complete) out << "graphics 0 " << demo.GraphicsRetraces() << '\n';
  out.close();
  if (!out) {
    *error = path + ": could not write";
    return false;
  }
  return true;
}

bool MakeFolder(const std::string& dir, std::string* error) {
  if (mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    *error = dir + ": not a folder";
    return false;
  }
  *error = dir + ": " + std::strerror(errno);
  return false;
}

// Whether `path` can be written, found out before the show runs: an
// existing file is opened for writing without being changed, a new one is
// created and removed again. Devices and pipes are taken as they are.
bool CanWrite(const std::string& path, std::string* error) {
  struct stat st {};
  bool exists = stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return true;
  int fd = open(path.c_str(), O_WRONLY | (exists ? 0 : O_CREAT | O_EXCL), 0666);
  if (fd < 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  close(fd);
  if (!exists) unlink(path.c_str());
  return true;
}

// Every file the run is to write, before any of the show runs: a show that
// cannot keep its result fails at once, not at its end.
bool CheckOutputs(const OrbOptions& o, std::string* error) {
  if (!o.frames_dir.empty() &&
      (!MakeFolder(o.frames_dir, error) || !CanWrite(o.frames_dir + "/frame-000000.png", error)))
    return false;
  for (const std::string* file : {&o.record, &o.wav, &o.timeline})
    if (!file->empty() && !CanWrite(*file, error)) return false;
  return true;
}

// A value as it can be shown in a message: bytes outside printable ASCII
// as \xNN.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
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
  std::string where = ultrasnd ? "ULTRASND=" + Printable(ultrasnd) : "ULTRASND is not set";
  if (o.gus_port)
    std::fprintf(stderr, "orb: the card answers at 0x%03X but the player looks for it at 0x%03X (%s); no music\n", card,
                 player, where.c_str());
  else
    std::fprintf(stderr, "orb: %s points the player at port 0x%03X, where no card can answer (%s); no music\n",
                 where.c_str(), player, problem.c_str());
  return card;
}

// Everything the run holds on this machine; the destructor gives it all
// back, on every way out.
struct Session {
  explicit Session(const OrbOptions& o) : options(o), window(o.window) {}
  const OrbOptions& options;
  host::Terminal terminal;
  host::Window window;
  host::AudioDevice audio;
  host::WavWriter wav;
  std::unique_ptr<host::AudioConverter> converter;
  std::unique_ptr<host::VideoRecorder> recorder;
  std::vector<uint8_t> rgb = std::vector<uint8_t>(host::kFrameWidth * host::kFrameHeight * 3);
  bool headless = true;
  bool progress = false;
  bool progress_shown = false;
  std::chrono::steady_clock::time_point last_progress{};
  int64_t frames_seen = 0;
  host::FrameStats frame_stats{platform::Vga::RetraceBegin(1) - platform::Vga::RetraceBegin(0)};
  std::string frame_error;

  ~Session() {
    audio.Close();
    window.Close();
    if (recorder) recorder->Abort();
    terminal.Restore();
  }
};

void ShowProgress(Session& s, int64_t frame, bool final_line) {
  if (!s.progress) return;
  auto now = std::chrono::steady_clock::now();
  if (!final_line && now - s.last_progress < std::chrono::milliseconds(250)) return;
  s.last_progress = now;
  if (!s.progress_shown && !s.terminal.AtLineStart()) std::fputs("\n", stderr);
  s.progress_shown = true;
  double seconds = static_cast<double>(frame) * platform::kDotsPerFrame / platform::kDotHz;
  std::fprintf(stderr, "\rorb: rendering frame %lld (%.1f s of the show)%s", static_cast<long long>(frame), seconds,
               final_line ? "\n" : "");
}

}  // namespace

int RunOrb(const OrbOptions& options) {
  host::InstallInterruptFlag();
  Session s(options);
  OrbOptions o = options;
  std::string error;

  // Where the show goes.
  if (o.output != OrbOptions::Output::Headless) {
    std::string why;
    if (host::DisplayAvailable(&why) && s.window.Open(&why)) {
      s.headless = false;
    } else if (o.output == OrbOptions::Output::Window) {
      std::fprintf(stderr, "orb: cannot open a window: %s\n", why.c_str());
      return 1;
    } else {
      std::fprintf(stderr, "orb: %s; rendering the show headless to %s\n", why.c_str(), kDefaultRecording);
      o.record = kDefaultRecording;
    }
  }
  if (!CheckOutputs(o, &error)) {
    std::fprintf(stderr, "orb: %s\n", error.c_str());
    return 1;
  }
  if (!o.record.empty()) {
    s.recorder = std::make_unique<host::VideoRecorder>();
    if (!s.recorder->Open(o.record, &error)) {
      std::fprintf(stderr, "orb: %s\n", error.c_str());
      return 1;
    }
  }
  s.progress = s.headless && isatty(STDERR_FILENO) && (!o.record.empty() || !o.frames_dir.empty());

  platform::MachineConfig config;
  config.clock = s.headless ? platform::ClockMode::Virtual : platform::ClockMode::RealTime;
  if (o.heap_budget) config.heap_budget = *o.heap_budget;
  if (o.dos_budget) config.dos_budget = *o.dos_budget;
  config.gus_present = o.gus;
  const char* ultrasnd = std::getenv("ULTRASND");
  config.gus_port = CardPort(o, ultrasnd);
  platform::Machine pc(config);
  if (ultrasnd) pc.env().Set("ULTRASND", ultrasnd);

  // The card's sound: to the audio device in a window, to the WAV file, and
  // to the video's sound track while the graphics mode runs. With none of
  // them nothing is converted. The device and the sound track take the sound
  // as it comes, a few milliseconds after the card made it; a WAV file alone
  // does not mind when it comes, and the sound is converted in large blocks.
  if (!o.wav.empty() && !s.wav.Open(o.wav, kOutputRate, &error)) {
    std::fprintf(stderr, "orb: %s\n", error.c_str());
    return 1;
  }
  if (!s.headless && pc.gf1() && !s.audio.Open(kOutputRate, &error))
    std::fprintf(stderr, "orb: no audio device (%s); the show goes on without sound\n", error.c_str());
  if (pc.gf1() && (s.audio.IsOpen() || s.wav.IsOpen() || s.recorder)) {
    s.converter = std::make_unique<host::AudioConverter>(
        kOutputRate,
        [&s, &pc](const int16_t* stereo, size_t frames) {
          if (s.audio.IsOpen()) s.audio.Push(stereo, frames);
          if (s.wav.IsOpen()) s.wav.Write(stereo, frames);
          if (s.recorder && pc.vga().Mode() == platform::kMode13h) s.recorder->AddAudio(stereo, frames);
        },
        s.audio.IsOpen() || s.recorder ? host::ResamplerMode::kLive : host::ResamplerMode::kOffline);
    pc.gf1()->SetSink(s.converter.get());
  } else if (!pc.gf1() && !o.wav.empty()) {
    std::fprintf(stderr, "orb: no sound card (--no-gus): %s stays silent\n", o.wav.c_str());
  }

  pc.console().SetOutput({[&s] { s.terminal.Clear(); }, [&s](std::string_view t) { s.terminal.Write(t); }});
  if (!o.music.has_value() || !s.headless) s.terminal.EnterKeyMode();

  platform::MachineHost hooks;
  hooks.retrace_begin = [&](const platform::Vga& vga) {
    if (vga.Mode() != platform::kMode13h) {
      if (s.window.IsShown()) s.window.Close();
      s.frame_stats.Pause();
      return;
    }
    int64_t frame = pc.GraphicsFrame();
    if (o.key_at.count(frame)) pc.keyboard().Push({' ', platform::scan::kSpace});
    bool shown = true;
    if (!s.headless) {
      if (!s.window.IsOpen() && !s.window.Open(&error)) throw platform::Shutdown("cannot open a window: " + error);
      // Behind real time (a late wake-up, a slow host), the next retrace is
      // already due and would replace this frame at once: only the newest
      // is shown, so that the window never holds the show back.
      shown = pc.HostNow() < platform::Vga::RetraceBegin(pc.NextRetrace());
      if (shown) s.window.Present(vga);
    }
    if (!o.frames_dir.empty() || s.recorder) {
      host::FrameRgb(vga, s.rgb.data());
      if (!o.frames_dir.empty()) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06lld.png", static_cast<long long>(frame));
        if (!host::WritePng(o.frames_dir + name, s.rgb.data(), host::kFrameWidth, host::kFrameHeight, &error))
          throw platform::Shutdown(error);
      }
      if (s.recorder && !s.recorder->AddFrame(s.rgb.data())) throw platform::Shutdown("the video encoder stopped");
    }
    if (o.stats) {
      platform::Time due = platform::Vga::RetraceBegin(pc.NextRetrace() - 1);
      if (shown) {
        s.frame_stats.Shown(due, pc.HostNow(), host::ProcessCpuNanos());
      } else {
        s.frame_stats.Dropped(due, host::ProcessCpuNanos());
      }
    }
    s.frames_seen = frame + 1;
    ShowProgress(s, frame + 1, false);
  };
  hooks.pump = [&] {
    if (host::InterruptRequested()) throw platform::Shutdown("interrupted");
    if (!s.headless && !s.window.PumpEvents(pc.keyboard())) throw platform::Shutdown("window closed");
    while (auto k = s.terminal.PollKey()) pc.keyboard().Push(*k);
  };
  hooks.wait_for_key = [&] {
    auto k = s.terminal.WaitKey();
    if (host::InterruptRequested()) throw platform::Shutdown("interrupted");
    if (!k) return false;
    pc.keyboard().Push(*k);
    return true;
  };
  pc.SetHost(hooks);

  driver::Demo demo(pc, {.music = o.music});
  int rc = 0;
  bool complete = false;
  try {
    rc = demo.Run();
    complete = true;
  } catch (const platform::RuntimeError& e) {
    s.window.Close();
    s.terminal.Restore();
    ShowProgress(s, s.frames_seen, true);  // ends the progress line
    std::fprintf(stderr, "%s\n", e.what());
    rc = e.code();
  } catch (const platform::Shutdown& e) {
    s.window.Close();
    s.terminal.Restore();
    std::string why = e.what();
    if (host::InterruptRequested()) {
      ShowProgress(s, s.frames_seen, true);
      std::fprintf(stderr, "%sorb: %s\n", s.progress ? "" : "\n", host::InterruptDescription());
      rc = host::InterruptExitCode();
    } else if (why == "window closed") {
      rc = 0;
    } else {
      ShowProgress(s, s.frames_seen, true);
      std::fprintf(stderr, "orb: %s\n", why.c_str());
      rc = 1;
    }
  }
  if (complete) ShowProgress(s, s.frames_seen, true);
  if (s.converter) s.converter->Flush();
  s.audio.Close();
  if (s.wav.IsOpen() && !s.wav.Close(&error)) {
    std::fprintf(stderr, "orb: %s\n", error.c_str());
    if (rc == 0) rc = 1;
  }
  if (!o.timeline.empty() && !WriteTimeline(o.timeline, demo, complete, &error)) {
    std::fprintf(stderr, "orb: %s\n", error.c_str());
    if (rc == 0) rc = 1;
  }
  if (s.recorder) {
    if (complete) {
      if (!s.recorder->Finish(&error)) {
        std::fprintf(stderr, "orb: %s\n", error.c_str());
        if (rc == 0) rc = 1;
      } else if (s.progress || o.record == kDefaultRecording) {
        std::fprintf(stderr, "orb: wrote %s\n", o.record.c_str());
      }
    } else {
      s.recorder->Abort();
    }
  }
  if (o.stats) {
    if (s.terminal.OutputIsTerminal() && !s.terminal.AtLineStart()) std::fputs("\n", stderr);
    std::fputs(host::FormatFrameStats(s.frame_stats.Summarize(), !s.headless, s.window.Drawing()).c_str(), stderr);
  }
  return rc;
}

}  // namespace apps
