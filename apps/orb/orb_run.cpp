#include "apps/orb/orb_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "apps/orb/frame_delay.h"
#include "apps/orb/module_lookup.h"
#include "apps/orb/orb_sound.h"
#include "apps/orb/output_checks.h"
#include "apps/orb/present_log.h"
#include "apps/orb/progress_line.h"
#include "apps/orb/run_end.h"
#include "apps/orb/show_outputs.h"
#include "driver/demo.h"
#include "host/os/input_file.h"
#include "host/os/signals.h"
#include "host/os/standard_streams.h"
#include "host/os/terminal.h"
#include "host/record/recorder.h"
#include "host/video/frame_stats.h"
#include "host/video/screenshot.h"
#include "host/video/window.h"
#include "modplay/gus.h"
#include "modplay/module_check.h"
#include "platform/errors.h"
#include "platform/machine.h"
#include "viewer/show_run.h"
#include "viewer/xray.h"

namespace apps {

namespace {

constexpr const char* kDefaultRecording = "orb.mp4";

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

// The window's options: the x-ray panel beside the show, shown from the
// start with --xray.
host::WindowOptions WindowOptionsFor(const OrbOptions& o) {
  host::WindowOptions w = o.window;
  w.panel_width = viewer::kXrayWidth;
  w.panel_height = viewer::kXrayHeight;
  w.panel_shown = o.xray;
  return w;
}

// The panel as the window takes it.
host::PanelPicture PanelPictureOf(const viewer::XrayPanel& panel) {
  host::PanelPicture p{.rgba = panel.Rgba(), .serial = panel.Serial()};
  for (const viewer::XrayRect& r : panel.RedrawnRects()) p.changed.push_back({r.x, r.y, r.x + r.w, r.y + r.h});
  return p;
}

// The show on this machine's terminal, window, audio device and files:
// everything the run holds here, which the destructor gives back on every
// way out, and what it does at each of the machine's hooks.
class Session : public viewer::FrontEnd {
 public:
  explicit Session(const OrbOptions& o) : options(o), window(WindowOptionsFor(o)) {}
  ~Session() override {
    sound.Device().Close();
    window.Close();
    terminal.Restore();
  }

  OrbOptions options;              // a copy: a show that falls back to headless records to kDefaultRecording
  bool default_recording = false;  // the record is the no-display fallback, named in full at the end
  FoundModule module;              // what the show is to play, and where it was looked for
  std::string module_note;         // why there is no music, to be told once the music is asked for
  // What the machine was given for the module, for a new machine after a
  // seek: its bytes, or why it cannot be opened.
  std::vector<uint8_t> module_bytes;
  std::optional<platform::DosFiles::Refusal> module_refusal;
  const char* ultrasnd = nullptr;
  viewer::ShowRun* run = nullptr;
  host::Terminal terminal;
  host::Window window;
  ShowOutputs outputs;
  OrbSound sound;
  ProgressLine progress;
  bool headless = true;
  int64_t pauses_seen = 0;
  host::FrameStats frame_stats{platform::Vga::RetraceBegin(1) - platform::Vga::RetraceBegin(0)};
  // The part on screen (empty before the first and after the last), and
  // whether the run goes, unseen, to where a key sent it.
  std::string part_on_screen;
  bool parts_over = false;
  bool seeking = false;
  host::FrameStats::Pauses earlier_pauses;  // of the machines before a seek
  // A recording of what is watched, started and stopped with a key; with
  // the x-ray panel beside the show when it was shown at the start.
  std::unique_ptr<host::VideoRecorder> capture;
  std::string capture_path;
  PresentLog present_log;  // $ORB_PRESENT_LOG, a window's only
  // The window's pictures, held back to be seen when their sound is heard.
  FrameDelay frame_delay;
  std::unique_ptr<viewer::BesideComposer> capture_beside;
  // The x-ray panel of the retrace on screen, while the window shows it;
  // the state of the machine it is to show next, and those of the
  // retraces whose pictures the delay still holds (oldest first).
  viewer::XrayPanel xray;
  int64_t xray_retrace = -1;  // of the state xray shows
  std::unique_ptr<viewer::XrayState> xray_state;
  int64_t xray_state_retrace = -1;
  std::deque<std::pair<int64_t, std::unique_ptr<viewer::XrayState>>> xray_held;
  int64_t shown_retrace = -1;  // of the picture on the window
  // A recording's panel, of the retrace it records (not delayed).
  viewer::XrayPanel capture_xray;

  // The machine's hooks, through the run.
  void Retrace() override;
  void TextRetrace() override;
  void Frame(int64_t frame) override;
  void Begun() override;
  void PartBegins(const char* part) override;
  void Pump() override;
  void WhilePaused() override;
  bool WaitForKey() override;
  void Remade(platform::Machine& pc) override;

  void TellNoModule();
  // The recording of what is watched ended: kept, or dropped.
  void StopCapture(bool keep);
  void EndProgress() { progress.End(run ? run->FramesSeen() : 0); }
  void WindowNotice(const std::string& text);

 private:
  bool device_lost_told_ = false;
  bool ShowInWindow(platform::Machine& pc);
  void CountFrame(platform::Machine& pc, bool shown);
  // The window's own keys that ask something of the run.
  void Command(host::WindowCommand command);
  [[noreturn]] void Seek(host::WindowCommand command);
  void TellVolume();
  void StartCapture();
  void TogglePanel();
  void DrawPanel();
};

// A message of the window's, on a line of its own: the terminal may be in
// the middle of the show's question.
void Session::WindowNotice(const std::string& text) {
  if (terminal.OutputIsTerminal() && isatty(STDERR_FILENO) && !terminal.AtLineStart()) terminal.Write("\n");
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

// The first of orb.mp4, orb-1.mp4, orb-2.mp4, ... in `folder` that is not
// there: a video found there, whoever made it, is never replaced unasked.
std::string FreeRecordingName(const std::string& folder) {
  const std::filesystem::path name(kDefaultRecording);
  for (int n = 0;; ++n) {
    std::filesystem::path candidate =
        n == 0 ? name
               : std::filesystem::path(name.stem().string() + "-" + std::to_string(n) + name.extension().string());
    std::string path = (std::filesystem::path(folder) / candidate).string();
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) return path;
  }
}

// Where the show goes: the window when one opens; else headless, which
// without a window asked for records the show to kDefaultRecording.
bool ChooseOutput(Session& s) {
  if (s.options.output == OrbOptions::Output::Headless) return true;
  std::string why;
  s.window.SetNotice([&s](const std::string& text) { s.WindowNotice(text); });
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
    s.options.record = FreeRecordingName(folder);
    s.default_recording = true;
    std::fprintf(stderr, "orb: %s; rendering the show headless to %s\n", why.c_str(),
                 host::PrintableName(s.options.record).c_str());
  }
  return true;
}

// A module given by --module that the player would take for a song of
// silence (an empty file, a text, a picture) is refused as modplay
// refuses it; unless there is to be no music. 0, or the exit code.
int CheckModule(const Session& s) {
  if (s.options.music == false) return 0;
  const host::InputFile& in = s.module.file;
  const uint64_t size = in.Size();
  std::string why = "the file is empty";
  if (!in.empty && size > 0) {
    const std::string head = in.BytesAt(0, static_cast<size_t>(std::min<uint64_t>(size, modplay::kModuleCheckBytes)));
    why = modplay::NotAModuleReason({reinterpret_cast<const uint8_t*>(head.data()), head.size()}, size);
    if (why.empty()) return 0;
    why = "not a MOD module (" + why + ")";
  }
  std::fprintf(stderr, "orb: %s: %s\n", host::PrintableName(s.module.path).c_str(), why.c_str());
  return 1;
}

// The module the show is to play: the one --module names, which must be
// readable; else the first found where it is looked for. 0, or the exit code.
int LocateModule(Session& s) {
  const OrbOptions& o = s.options;
  if (!o.module.empty()) {
    s.module.path = o.module;
    s.module.file = host::OpenInput(o.module);
    if (s.module.file.problem == host::InputFile::Problem::kNone) return CheckModule(s);
    if (s.module.file.problem == host::InputFile::Problem::kInterrupted) {
      std::fprintf(stderr, "orb: %s\n", host::InterruptDescription());
      return host::InterruptExitCode();
    }
    std::fprintf(stderr, "orb: %s: %s\n", host::PrintableName(o.module).c_str(), s.module.file.error.c_str());
    return 1;
  }
  if (o.music != false) s.module = FindModule(ModulePlaces(ThisInstall(), driver::kModuleName));
  return 0;
}

platform::MachineConfig MachineConfigFor(const Session& s, const char* ultrasnd) {
  const OrbOptions& o = s.options;
  platform::MachineConfig config;
  // A window's run goes in real time (from its start, with --start).
  config.clock = s.headless ? platform::ClockMode::Virtual : platform::ClockMode::RealTime;
  if (o.heap_budget) config.heap_budget = *o.heap_budget;
  if (o.dos_budget) config.dos_budget = *o.dos_budget;
  config.gus_present = o.gus;
  config.gus_port = CardPort(o, ultrasnd);
  return config;
}

viewer::ShowSetup SetupFor(const Session& s, const char* ultrasnd) {
  const OrbOptions& o = s.options;
  viewer::ShowSetup setup{.machine = MachineConfigFor(s, ultrasnd), .music = o.music, .key_at = o.key_at};
  if (o.start) setup.start = viewer::StartAt{.part = o.start->part, .retrace = o.start->retrace};
  return setup;
}

// The whole of a regular file, from its start.
bool ReadWhole(std::FILE* file, std::vector<uint8_t>* bytes, std::string* error) {
  bytes->clear();
  uint8_t block[1 << 16];
  while (size_t n = std::fread(block, 1, sizeof block, file)) bytes->insert(bytes->end(), block, block + n);
  if (!std::ferror(file)) return true;
  *error = std::strerror(errno);
  return false;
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
    s.module_refusal = platform::DosFiles::Refusal{std::strerror(ENOENT)};
    pc.files().Provide(driver::kModuleName, *s.module_refusal);
  } else if (in.problem == host::InputFile::Problem::kNone && in.from_memory) {
    if (!s.headless) s.module_bytes = in.bytes;
    pc.files().Provide(driver::kModuleName, std::move(in.bytes));
  } else if (in.problem == host::InputFile::Problem::kNone && !s.headless) {
    // A window's run may begin again on a new machine (a seek): the module
    // is read once, and each machine given its bytes.
    std::string error;
    if (ReadWhole(in.file.get(), &s.module_bytes, &error)) {
      pc.files().Provide(driver::kModuleName, s.module_bytes);
    } else {
      std::fprintf(stderr, "orb: %s: %s; the show goes on without music\n", host::PrintableName(s.module.path).c_str(),
                   error.c_str());
      s.module_refusal = platform::DosFiles::Refusal{error};
      pc.files().Provide(driver::kModuleName, *s.module_refusal);
    }
  } else if (in.problem == host::InputFile::Problem::kNone) {
    pc.files().Provide(driver::kModuleName, in.file.release());
  } else {
    std::string said = host::PrintableName(s.module.path) + ": " + in.error + "; the show goes on without music";
    if (in.problem == host::InputFile::Problem::kCannotOpen)
      s.module_note = said;
    else
      std::fprintf(stderr, "orb: %s\n", said.c_str());
    s.module_refusal = platform::DosFiles::Refusal{in.error};
    pc.files().Provide(driver::kModuleName, *s.module_refusal);
  }
  if (!pc.gf1()) s.module_note.clear();  // no card, no music: the module is not looked at
}

// A new machine after a seek, given the module the first one was.
void ProvideModuleAgain(platform::Machine& pc, const Session& s) {
  if (s.options.music == false) return;
  if (s.module_refusal) {
    pc.files().Provide(driver::kModuleName, *s.module_refusal);
  } else {
    pc.files().Provide(driver::kModuleName, s.module_bytes);
  }
}

// Why the music that was asked for is not there, once: with --music before
// the show, after the answer to the question otherwise.
void Session::TellNoModule() {
  if (module_note.empty()) return;
  if (options.music != true && !(run && run->HasDemo() && run->Demo().MusicEnabled)) return;
  if (terminal.OutputIsTerminal() && !terminal.AtLineStart()) std::fputs("\n", stderr);
  std::fprintf(stderr, "orb: %s\n", module_note.c_str());
  module_note.clear();
}

// The show's text to the terminal, and its keys from it.
void ConnectTerminal(Session& s, platform::Machine& pc) {
  // The progress line is done before the show's text.
  pc.console().SetOutput({[&s] {
                            s.EndProgress();
                            s.terminal.Clear();
                          },
                          [&s](std::string_view t) {
                            s.EndProgress();
                            s.terminal.Write(t);
                          }});
  if (!s.options.music.has_value() || !s.headless) s.terminal.EnterKeyMode();
}

// --- the hooks the machine calls ---

// Whether the frame was shown. Behind real time (a late wake-up, a slow
// host), the next retrace is already due and would replace this frame at
// once: only the newest is shown, so that the window never holds the show
// back.
bool Session::ShowInWindow(platform::Machine& pc) {
  std::string error;
  if (!window.IsOpen() && !window.Open(&error)) throw Stop(RunEnd::kFailed, "cannot open a window: " + error);
  bool shown = pc.HostNow() < platform::Vga::RetraceBegin(pc.NextRetrace());
  const FrameDelay::Held held = frame_delay.Take(run->Picture(), run->FramesSeen() - 1, pc.NextRetrace() - 1);
  if (shown) {
    shown_retrace = held.retrace;
    window.Present(*held.picture, held.frame);
    // (due when its retrace began, and the delay after it)
    const platform::Time due = platform::Vga::RetraceBegin(held.retrace + frame_delay.Delay());
    present_log.Presented(held.retrace, platform::Vga::RetraceBegin(held.retrace), pc.HostNow() - due);
  }
  return shown;
}

void Session::CountFrame(platform::Machine& pc, bool shown) {
  platform::Time due = platform::Vga::RetraceBegin(pc.NextRetrace() - 1);
  if (pc.Pauses() != pauses_seen) frame_stats.Resumed();
  pauses_seen = pc.Pauses();
  if (shown) {
    frame_stats.Shown(due, pc.HostNow(), host::ProcessCpuNanos());
  } else {
    frame_stats.Dropped(due, host::ProcessCpuNanos());
  }
  if (!headless) frame_stats.Wakes({pc.Sleeps(), sound.Device().Callbacks(), host::ProcessContextSwitches()});
}

void Session::Retrace() { TellNoModule(); }

// The text modes have no frames.
void Session::TextRetrace() {
  // (not while a seek runs unseen through the show's first text)
  if (window.IsShown() && run->Begun()) window.Close();
  frame_delay.Clear();
  xray_held.clear();
  frame_stats.Pause();
  EndProgress();
}

// Each retrace of the graphics mode is a frame of the show.
void Session::Frame(int64_t frame) {
  platform::Machine& pc = run->Machine();
  bool shown = headless || ShowInWindow(pc);
  std::string error;
  if (!outputs.Keep(*run, frame, &error)) throw Stop(RunEnd::kFailed, error);
  // The x-ray of this retrace, read from the machine as the retrace leaves
  // it. For the window it is drawn at the machine's next wait (Pump): the
  // time that takes is taken from the machine's sleep, while here, in real
  // time, it would be the show's, as if its PC were slower. A recording
  // that holds it draws it at once.
  // The window's panel waits with its picture: the states of the retraces
  // held are kept, and the one of the picture shown is drawn.
  if (!headless && window.PanelShown()) {
    DrawPanel();  // of a retrace with no wait after it
    // (made where it is kept, not copied there: it holds whole pictures)
    xray_held.emplace_back(pc.NextRetrace() - 1, new viewer::XrayState(viewer::ReadXray(*run)));
    while (!xray_held.empty() && xray_held.front().first < shown_retrace) xray_held.pop_front();
    if (shown && !xray_held.empty() && xray_held.front().first == shown_retrace) {
      xray_state = std::move(xray_held.front().second);
      xray_state_retrace = shown_retrace;
      xray_held.pop_front();
    }
    while (xray_held.size() > static_cast<size_t>(frame_delay.Delay()) + 1) xray_held.pop_front();
  }
  if (capture_beside) capture_xray.Draw(viewer::ReadXray(*run));
  if (capture) {
    const uint8_t* picture =
        capture_beside ? capture_beside->Compose(run->Picture(), capture_xray) : run->Picture().Rgb();
    if (!capture->AddFrame(picture)) StopCapture(false);
  }
  if (options.stats) CountFrame(pc, shown);
  if (!device_lost_told_ && sound.Device().Lost()) {
    WindowNotice("the audio device was lost (its sound server ended?); the show goes on without sound");
    device_lost_told_ = true;
  }
  int64_t total = run->Demo().MusicEnabled ? driver::kShowRetracesWithMusic : driver::kShowRetracesWithoutMusic;
  progress.Show(frame + 1, total, terminal.AtLineStart());
}

void Session::Pump() {
  platform::Machine& pc = run->Machine();
  if (host::InterruptRequested()) throw Stop(RunEnd::kInterrupted, "interrupted");
  if (sound.Wav().Failed()) throw Stop(RunEnd::kFailed, sound.Wav().Error());
  // While a seek runs unseen, the keys pressed go nowhere: the run there is
  // the one --start makes.
  platform::KeyboardBuffer unseen;
  if (!headless) {
    DrawPanel();
    if (!window.PumpEvents(seeking ? unseen : pc.keyboard())) throw Stop(RunEnd::kWindowClosed, "window closed");
    window.Tick();
    if (window.Paused()) run->SetPaused(true);
    for (host::WindowCommand c : window.TakeCommands()) Command(c);
  }
  while (auto k = terminal.PollKey())
    if (!seeking) pc.keyboard().Push(*k);
}

void Session::PartBegins(const char* part) {
  part_on_screen = part ? part : "";
  parts_over = part == nullptr;
  // A seek names its part once it is there.
  if (!seeking) window.SetPart(part);
}

void Session::Begun() {
  if (!seeking) return;
  seeking = false;
  window.SetPart(part_on_screen.empty() ? nullptr : part_on_screen.c_str());
  frame_stats.Resumed();  // the time the seek took is no frame's lateness
}

// The new machine of a seek, as the first was given: the card's variable,
// the module, and the console, whose text up to the place sought (the
// question, seen already) is not written again.
void Session::Remade(platform::Machine& pc) {
  if (ultrasnd) pc.env().Set("ULTRASND", ultrasnd);
  ProvideModuleAgain(pc, *this);
  pc.console().SetOutput({[this] {
                            if (!run->Begun()) return;
                            EndProgress();
                            terminal.Clear();
                          },
                          [this](std::string_view t) {
                            if (!run->Begun()) return;
                            EndProgress();
                            terminal.Write(t);
                          }});
}

void Session::Command(host::WindowCommand command) {
  using C = host::WindowCommand;
  if (seeking) return;
  switch (command) {
    case C::kPreviousPart:
    case C::kNextPart:
    case C::kRestart:
      Seek(command);  // does not return: the run begins again there
      return;
    case C::kVolumeUp:
      sound.Volume().Up();
      TellVolume();
      break;
    case C::kVolumeDown:
      sound.Volume().Down();
      TellVolume();
      break;
    case C::kMute:
      sound.Volume().ToggleMute();
      TellVolume();
      break;
    case C::kCapture:
      if (capture) {
        StopCapture(true);
      } else {
        StartCapture();
      }
      break;
    case C::kPanel:
      TogglePanel();
      break;
  }
}

// The x-ray panel shown from the next frame on, or at once during a pause:
// then it shows the machine as the pause holds it, which is the retrace on
// screen with what the timer's interrupts did since (the pause comes at a
// wait of the show's, at the latest a wake-up after the retrace).
void Session::TogglePanel() {
  window.ShowPanel(!window.PanelShown());
  xray_held.clear();
  if (!window.PanelShown() || !run->Paused()) return;
  if (xray_retrace == shown_retrace) {
    window.PresentPanel(PanelPictureOf(xray));  // still the picture's
    return;
  }
  xray_state.reset(new viewer::XrayState(viewer::ReadXray(*run)));
  xray_state_retrace = -1;
  DrawPanel();
}

void Session::DrawPanel() {
  if (!xray_state) return;
  xray.Draw(std::move(*xray_state));
  xray_state.reset();
  xray_retrace = xray_state_retrace;
  window.PresentPanel(PanelPictureOf(xray));
}

void Session::TellVolume() {
  const host::DeviceVolume& v = sound.Volume();
  window.Indicate(v.Muted() ? "mute" : "volume " + std::to_string(v.Percent()) + "%");
}

// To the first retrace of the part before or after the one on screen, or
// of the show (Home, or before the first part), exactly as --start goes
// there: the machine made anew and run unseen in virtual time, the sound
// queued for the device dropped. A seek resumes a pause.
void Session::Seek(host::WindowCommand command) {
  const auto& names = driver::PartNames();
  const int count = static_cast<int>(names.size());
  int at = parts_over ? count : -1;
  for (int i = 0; i < count; ++i)
    if (part_on_screen == names[static_cast<size_t>(i)]) at = i;
  int to = -1;  // the show's start
  if (command == host::WindowCommand::kNextPart) to = std::min(at + 1, count - 1);
  if (command == host::WindowCommand::kPreviousPart) to = std::max(at - 1, -1);
  std::string where = to < 0 ? "start" : names[static_cast<size_t>(to)];
  window.Indicate(command == host::WindowCommand::kRestart    ? "restart"
                  : command == host::WindowCommand::kNextPart ? ">> " + where
                                                              : "<< " + where);
  seeking = true;
  earlier_pauses.count += run->Machine().Pauses();
  earlier_pauses.total += run->Machine().PausedTime();
  window.EndPauseForSeek();
  run->SetPaused(false);
  sound.Device().SetPaused(false);
  sound.Device().Clear();
  frame_delay.Clear();
  xray_held.clear();
  if (to < 0) run->SeekTo(0);
  run->SeekToPart(where);
}

// A recording of what is watched, from now on: orb-NNNN.mp4 in the current
// folder, numbered as the screenshots are, of the pictures the show makes
// and its converted sound. With the x-ray panel shown, the show beside the
// panel at 1920 x 1080 (as --record --xray makes it), to its end, whether
// the panel stays on the window or not.
void Session::StartCapture() {
  std::string path = host::NextNumberedName(".", ".mp4"), error;
  auto recorder = std::make_unique<host::VideoRecorder>();
  host::VideoPicture video;
  if (window.PanelShown()) {
    video.frame_width = viewer::kXrayPictureWidth / 2;
    video.frame_height = viewer::kXrayPictureHeight / 2;
  }
  if (!recorder->Open(path, &error, video)) {
    WindowNotice("cannot record: " + error);
    window.Indicate("no recording");
    return;
  }
  capture = std::move(recorder);
  capture_path = path;
  if (video.Composed())
    capture_beside = std::make_unique<viewer::BesideComposer>(video.frame_width, video.frame_height);
  sound.SetCapture(capture.get());
  WindowNotice("recording to " + host::PrintableName(path));
  window.Indicate("rec " + path);
}

void Session::StopCapture(bool keep) {
  if (!capture) return;
  sound.SetCapture(nullptr);
  std::string error = capture->Error();
  if (keep && capture->Finish(&error)) {
    WindowNotice("wrote " + host::PrintableName(capture_path));
    window.Indicate("saved " + capture_path);
  } else {
    capture->Abort();
    if (!error.empty()) WindowNotice(host::PrintableName(capture_path) + ": " + error);
    window.Indicate("no recording");
  }
  capture.reset();
  capture_beside.reset();
}

// The Pause key holds the machine here, its sound stopped with what the
// device had queued, while the window goes on redrawing its frame and can
// still be closed. The machine takes the gap, held longer than
// platform::kPauseThreshold, as a pause: its clock goes on from where it
// stood, and the show cannot tell.
void Session::WhilePaused() {
  const auto shortest = std::chrono::nanoseconds(2 * platform::kPauseThreshold / 1000);
  const auto held_from = std::chrono::steady_clock::now();
  sound.Device().SetPaused(true);
  bool open = true;
  while (open && !host::InterruptRequested() &&
         (window.Paused() || std::chrono::steady_clock::now() - held_from < shortest)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    open = window.PumpEvents(run->Machine().keyboard());
    window.Tick();
    // (a seek resumes, and leaves from here)
    for (host::WindowCommand c : window.TakeCommands()) Command(c);
  }
  sound.Device().SetPaused(false);
  run->SetPaused(false);
  if (host::InterruptRequested()) throw Stop(RunEnd::kInterrupted, "interrupted");
  if (!open) throw Stop(RunEnd::kWindowClosed, "window closed");
}

bool Session::WaitForKey() {
  auto k = terminal.WaitKey();
  if (host::InterruptRequested()) throw Stop(RunEnd::kInterrupted, "interrupted");
  if (!k) return false;
  run->Machine().keyboard().Push(*k);
  // The answer is read without echo, as the show always did; on a terminal
  // its line ends, so that what comes next (a notice of the window's, the
  // shell's prompt) has a line of its own.
  if (terminal.OutputIsTerminal() && !terminal.AtLineStart()) terminal.Write("\n");
  return true;
}

// --- the show and after ---

// A signal tells of itself whatever stopped the show; a closed window is
// the user's way out and says nothing.
RunResult Stopped(Session& s, RunEnd end, const char* why) {
  s.window.Close();
  s.terminal.Restore();
  if (host::InterruptRequested()) {
    s.EndProgress();
    std::fprintf(stderr, "%sorb: %s\n", s.progress.Enabled() ? "" : "\n", host::InterruptDescription());
    return {.end = RunEnd::kInterrupted, .signal = host::InterruptSignal()};
  }
  if (end == RunEnd::kWindowClosed) {
    // The shell's prompt on a line of its own, not after the question.
    if (s.terminal.OutputIsTerminal() && !s.terminal.AtLineStart()) s.terminal.Write("\n");
    return {.end = end};
  }
  s.EndProgress();
  std::fprintf(stderr, "orb: %s\n", why);
  return {.end = RunEnd::kFailed};
}

RunResult RunShow(Session& s, viewer::ShowRun& run) {
  try {
    return {.end = RunEnd::kCompleted, .code = run.Run()};
  } catch (const platform::RuntimeError& e) {
    s.window.Close();
    s.terminal.Restore();
    s.EndProgress();
    std::fprintf(stderr, "%s\n", e.what());
    return {.end = RunEnd::kRuntimeError, .code = e.code()};
  } catch (const Stop& e) {
    return Stopped(s, e.end(), e.what());
  } catch (const platform::Shutdown& e) {
    return Stopped(s, RunEnd::kFailed, e.what());
  }
}

// The statistics of the frames, at the end with --stats.
void TellStats(Session& s) {
  if (!s.options.stats) return;
  if (s.terminal.OutputIsTerminal() && !s.terminal.AtLineStart()) std::fputs("\n", stderr);
  std::fputs(host::FormatFrameStats(s.frame_stats.Summarize(), !s.headless, s.window.Drawing()).c_str(), stderr);
  // The audio device's ring: the times it ran dry, and its corrections.
  if (s.sound.Device().Callbacks() > 0) {
    const host::AudioDevice::RingCounts c = s.sound.Device().Counts();
    std::fprintf(stderr, "orb: stats: sound: %llu underruns, %llu frames dropped, %llu repeated, %llu made up\n",
                 static_cast<unsigned long long>(c.underruns), static_cast<unsigned long long>(c.dropped_frames),
                 static_cast<unsigned long long>(c.adjustments), static_cast<unsigned long long>(c.made_up_frames));
  }
}

}  // namespace

int RunOrb(const OrbOptions& options) {
  host::InstallInterruptFlag();
  host::InstallJobControl();
  // A file size limit comes back from the write as EFBIG, which is told.
  std::signal(SIGXFSZ, SIG_IGN);
  // The session is large (the window, the outputs, whole pictures): it lives on the heap, as the machine
  // does, where a small stack or address space finds room for it.
  auto session = std::make_unique<Session>(options);
  Session& s = *session;
  if (!ChooseOutput(s)) return ExitCode({.end = RunEnd::kFailed});
  if (std::string error; !s.headless && !s.present_log.OpenFromEnvironment(&error)) {
    std::fprintf(stderr, "orb: %s\n", error.c_str());
    return ExitCode({.end = RunEnd::kFailed});
  }
  if (int located = LocateModule(s); located != 0) return located;
  std::string module = s.module.path.empty() ? driver::kModuleName : s.module.path;
  if (int refused = s.outputs.Open(s.options, module); refused != 0) return refused;
  s.progress.Enable(s.headless && isatty(STDERR_FILENO) &&
                    (!s.options.record.empty() || !s.options.frames_dir.empty()));
  const char* ultrasnd = std::getenv("ULTRASND");
  s.ultrasnd = ultrasnd;
  // The machine and the show are large: they live on the heap.
  auto run = std::make_unique<viewer::ShowRun>(SetupFor(s, ultrasnd), s);
  s.run = run.get();
  platform::Machine& pc = run->Machine();
  if (ultrasnd) pc.env().Set("ULTRASND", ultrasnd);
  ProvideModule(pc, s);
  s.TellNoModule();
  if (!s.sound.Open(s.options, !s.headless, *run, s.outputs.Recorder(), s.outputs.Digest())) {
    // A signal that came while a pipe was opened ends the run as any signal does.
    if (!host::InterruptRequested()) return ExitCode({.end = RunEnd::kFailed});
    std::fprintf(stderr, "orb: %s\n", host::InterruptDescription());
    return host::InterruptExitCode();
  }
  // The pictures wait for their sound: the device's latency and the half
  // retrace by which the card's sound is made after its time on average
  // (the machine renders it when it wakes, at the latest at the next
  // retrace), in whole retraces.
  if (s.sound.Device().IsOpen()) {
    const int64_t retrace_ns = (platform::Vga::RetraceBegin(1) - platform::Vga::RetraceBegin(0)) / 1000;
    const int64_t wait_ns = s.sound.Device().LatencyEstimateNs() + retrace_ns / 2;
    s.frame_delay.SetDelay(static_cast<int>((wait_ns + retrace_ns / 2) / retrace_ns));
  }
  ConnectTerminal(s, pc);
  RunResult result = RunShow(s, *run);
  // A signal after the show's last look at it (the end text written to a
  // closed pipe): the run ends by it all the same, keeping nothing.
  if (host::InterruptRequested() && result.end != RunEnd::kInterrupted) {
    s.EndProgress();
    std::fprintf(stderr, "orb: %s\n", host::InterruptDescription());
    result = {.end = RunEnd::kInterrupted, .signal = host::InterruptSignal()};
  }
  // A recording of what was watched is kept unless a signal or a failure
  // ended the run.
  s.StopCapture(result.end != RunEnd::kInterrupted && result.end != RunEnd::kFailed);
  platform::Machine& last = run->Machine();  // a new one after a restart
  s.frame_stats.SetPauses(
      {.count = s.earlier_pauses.count + last.Pauses(), .total = s.earlier_pauses.total + last.PausedTime()});
  s.frame_stats.SetPresented(s.window.Counts());
  bool never_begun = !run->Begun() && result.end == RunEnd::kCompleted;
  if (never_begun) {
    std::fprintf(stderr, "orb: --start %lld: the show's graphics mode ended after %lld retraces, before it\n",
                 static_cast<long long>(run->StartRetrace().value_or(0)),
                 static_cast<long long>(run->Demo().GraphicsRetraces()));
    result.end = RunEnd::kFailed;  // nothing was seen: no file is kept
  }
  s.EndProgress();
  s.outputs.Finish(run->Demo(), s.sound, s.progress.Enabled() || s.default_recording, &result);
  TellStats(s);
  // The show's text that did not reach standard output (a closed pipe is
  // a signal, told already).
  if (int e = s.terminal.WriteError(); e != 0 && e != EPIPE) {
    std::fprintf(stderr, "orb: standard output: %s\n", std::strerror(e));
    result.finish_failed = true;
  }
  return never_begun ? kRefused : ExitCode(result);
}

}  // namespace apps
