// A run of the show as every front end sees it: the machine and the show on
// it, the machine's hooks, where the run begins to be seen and heard (a
// retrace, or a part's first retrace), pause, and going back to the start or
// to any retrace. The front end is told of each retrace and each wait; it
// owns its window, page, terminal and files.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "driver/demo.h"
#include "platform/machine.h"
#include "viewer/picture.h"
#include "viewer/sound_route.h"

namespace viewer {

// Where a run begins to be seen and heard: the first retrace of `part` (a
// timeline name), or, with no part, graphics frame `retrace`.
struct StartAt {
  std::string part;
  int64_t retrace = 0;
};

struct ShowSetup {
  // A real-time machine with a start runs in virtual time up to the start,
  // and in real time from there.
  platform::MachineConfig machine;
  // The answer to the music question; empty: the show asks.
  std::optional<bool> music;
  std::optional<StartAt> start;
  // Graphics frames at whose first retrace a space is pressed.
  std::set<int64_t> key_at;
};

class ShowRun;

// What a front end does for a run; each call comes from the machine's
// hooks, and what it throws (platform::Shutdown) ends the run.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Every retrace as it begins, before the calls for its mode.
  virtual void Retrace() {}
  // A retrace of a text mode.
  virtual void TextRetrace() {}
  // A retrace of the graphics mode that is seen (ShowRun::Picture holds it).
  virtual void Frame(int64_t frame) = 0;
  // The run has begun to be seen and heard (at once without a start).
  virtual void Begun() {}
  // A part begins (its timeline name), or the last has ended (nullptr).
  virtual void PartBegins(const char* /*part*/) {}
  // From every wait of the machine: events, keys.
  virtual void Pump() {}
  // From the waits while the run is paused, over and over until it is not.
  virtual void WhilePaused() {}
  // Blocks until a key is in the BIOS buffer; false when none can come.
  virtual bool WaitForKey() = 0;
  // A new machine for the run (after Restart or SeekTo): its files, its
  // environment and its console as the first had them.
  virtual void Remade(platform::Machine& /*pc*/) {}
};

class ShowRun {
 public:
  ShowRun(ShowSetup setup, FrontEnd& front);
  ~ShowRun();
  ShowRun(const ShowRun&) = delete;
  ShowRun& operator=(const ShowRun&) = delete;

  // The machine, to be given its files, environment and console before Run.
  platform::Machine& Machine() { return *machine_; }
  // The card's sound: every output the front end adds.
  SoundRoute& Sound() { return sound_; }

  // The show from its question to its end text; its exit code. What the
  // hooks throw goes through (the show's own errors, a Shutdown).
  int Run();

  // The show, from the start of Run on.
  const driver::Demo& Demo() const { return *demo_; }
  bool HasDemo() const { return demo_ != nullptr; }
  // Whether the run has begun to be seen and heard, and at which graphics
  // frame it does (empty while a part to start at has not begun).
  bool Begun() const { return begun_; }
  std::optional<int64_t> StartRetrace() const { return start_at_; }
  // The graphics frames seen: one past the last.
  int64_t FramesSeen() const { return frames_seen_; }
  bool InGraphicsMode() const { return machine_->vga().Mode() == platform::kMode13h; }
  // The part of the show that has begun last (its timeline name), or
  // nullptr before the first and after the last.
  const char* PartOnScreen() const { return part_; }
  // The picture of the retrace being seen, taken once whoever asks.
  const viewer::Picture& Picture();

  // A pause holds the machine in its waits (FrontEnd::WhilePaused).
  void SetPaused(bool paused) { paused_ = paused; }
  bool Paused() const { return paused_; }

  // From a hook: the run begins again on a new machine, seen from its
  // start, or from graphics frame `retrace`, or from the first retrace of
  // `part` (a timeline name): the machine runs unseen in virtual time up to
  // it. The answer to the music question, once given, is the new run's.
  [[noreturn]] void Restart();
  [[noreturn]] void SeekTo(int64_t retrace);
  [[noreturn]] void SeekToPart(const std::string& part);

 private:
  struct Again;
  void MakeMachine();
  platform::MachineHost Hooks();
  driver::DemoOptions DemoOptions();
  void OnRetrace(const platform::Vga& vga);
  void OnPump();
  bool BeginAt(int64_t frame);

  ShowSetup setup_;
  FrontEnd& front_;
  std::unique_ptr<platform::Machine> machine_;
  std::unique_ptr<driver::Demo> demo_;
  SoundRoute sound_;
  viewer::Picture picture_;
  int64_t picture_frame_ = -1;
  std::optional<int64_t> start_at_;
  bool begun_ = true;
  bool paused_ = false;
  int64_t frames_seen_ = 0;
  const char* part_ = nullptr;
};

}  // namespace viewer
