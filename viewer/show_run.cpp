#include "viewer/show_run.h"

#include <utility>

namespace viewer {

// Thrown through the show to begin it again (Restart, SeekTo).
struct ShowRun::Again {
  std::optional<StartAt> start;
};

ShowRun::ShowRun(ShowSetup setup, FrontEnd& front) : setup_(std::move(setup)), front_(front) { MakeMachine(); }

ShowRun::~ShowRun() = default;

void ShowRun::MakeMachine() {
  demo_.reset();
  platform::MachineConfig config = setup_.machine;
  // Up to the start the run is unseen: it goes as fast as it can.
  if (setup_.start) config.clock = platform::ClockMode::Virtual;
  machine_ = std::make_unique<platform::Machine>(config);
  machine_->SetHost(Hooks());
  if (machine_->gf1()) machine_->gf1()->SetSink(&sound_);
  start_at_.reset();
  if (setup_.start && setup_.start->part.empty()) start_at_ = setup_.start->retrace;
  begun_ = !setup_.start;
  if (begun_)
    sound_.Begin();
  else
    sound_.Hold();
  frames_seen_ = 0;
  picture_frame_ = -1;
  part_ = nullptr;
}

platform::MachineHost ShowRun::Hooks() {
  platform::MachineHost hooks;
  hooks.retrace_begin = [this](const platform::Vga& vga) { OnRetrace(vga); };
  hooks.pump = [this] { OnPump(); };
  hooks.wait_for_key = [this] { return front_.WaitForKey(); };
  return hooks;
}

driver::DemoOptions ShowRun::DemoOptions() {
  driver::DemoOptions options{.music = setup_.music};
  options.on_part = [this](const char* part) {
    part_ = part;
    front_.PartBegins(part);
  };
  if (setup_.start && !setup_.start->part.empty()) {
    options.part_begins = [this](const std::string& name, int64_t first) {
      if (!start_at_ && name == setup_.start->part) start_at_ = first;
    };
  }
  return options;
}

int ShowRun::Run() {
  for (bool first = true;; first = false) {
    if (!first) front_.Remade(*machine_);
    demo_ = std::make_unique<driver::Demo>(*machine_, DemoOptions());
    try {
      return demo_->Run();
    } catch (const Again& again) {
      setup_.start = again.start;
      MakeMachine();
    }
  }
}

void ShowRun::Restart() { throw Again{}; }

void ShowRun::SeekTo(int64_t retrace) { throw Again{StartAt{.retrace = retrace}}; }

void ShowRun::SeekToPart(const std::string& part) { throw Again{StartAt{.part = part}}; }

const viewer::Picture& ShowRun::Picture() {
  if (picture_frame_ != frames_seen_ - 1) {
    picture_.Take(machine_->vga());
    picture_frame_ = frames_seen_ - 1;
  }
  return picture_;
}

// With a start, whether the run has begun to be seen and heard by this
// frame, which begins it when it is the one. A real-time run goes on in
// real time from there.
bool ShowRun::BeginAt(int64_t frame) {
  if (begun_) return true;
  if (!start_at_ || frame < *start_at_) return false;
  begun_ = true;
  if (setup_.machine.clock == platform::ClockMode::RealTime) machine_->EnterRealTime();
  sound_.Begin();
  front_.Begun();
  return true;
}

void ShowRun::OnRetrace(const platform::Vga& vga) {
  front_.Retrace();
  if (vga.Mode() != platform::kMode13h) {
    front_.TextRetrace();
    return;
  }
  // The graphics mode comes after the question: a run begun again is not
  // asked it again, and goes on as it was answered.
  if (!setup_.music) setup_.music = demo_->MusicEnabled;
  int64_t frame = machine_->GraphicsFrame();
  if (setup_.key_at.count(frame)) machine_->keyboard().Push({' ', platform::scan::kSpace});
  if (!BeginAt(frame)) return;
  frames_seen_ = frame + 1;
  front_.Frame(frame);
}

void ShowRun::OnPump() {
  front_.Pump();
  while (paused_) front_.WhilePaused();
}

}  // namespace viewer
