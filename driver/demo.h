// The show's main sequence: the question, set-up, the parts in order,
// shutdown and the end text.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modplay/player.h"
#include "parts/show.h"
#include "platform/machine.h"
#include "render3d/renderer.h"
#include "screen/screen.h"

namespace driver {

inline constexpr const char* kModuleName = "orb!.mod";

// Where a part started and ended, in retraces ended since the graphics
// mode began.
struct TimelineEntry {
  std::string name;
  int64_t start;
  int64_t end;
};

// The parts in the order the show plays them, named as the timeline names
// them.
const std::array<const char*, 8>& PartNames();
// The part that `name` names: its timeline name, in any case, with or
// without its "Part" ("plasma", "PLASMAPART"); empty for none.
std::string PartNamed(std::string_view name);

// The retraces of the graphics mode in a whole run, with the music and
// without (the music's closing fade is the difference). A key ends the parts
// that look for one, and so the show, sooner.
inline constexpr int64_t kShowRetracesWithMusic = 5817;
inline constexpr int64_t kShowRetracesWithoutMusic = 5772;

struct DemoOptions {
  // The answer to the music question; empty: read a key.
  std::optional<bool> music;
  // Told the name of each part as it begins (the timeline's name), and
  // nullptr once the last part has ended; the host's window title follows it.
  std::function<void(const char*)> on_part;
  // Called as each part begins, with its name and its start as the
  // timeline gives it; the retrace of that number is still to begin.
  std::function<void(const std::string& name, int64_t start)> part_begins;
};

class Demo {
 public:
  Demo(platform::Machine& machine, DemoOptions options = {});

  // Runs the whole sequence once; the program's exit code.
  int Run();

  bool MusicEnabled = false;

  platform::Machine& pc;
  screen::Screen screen;
  render3d::Renderer renderer;
  modplay::Player player;
  parts::Show show;

  const std::vector<TimelineEntry>& Timeline() const { return timeline_; }
  // Retraces ended from the start of the graphics mode to its end.
  int64_t GraphicsRetraces() const { return graphics_retraces_; }

 private:
  void AskQuestion();
  void RunPart(const char* name, void (*part)(parts::Show&));
  int64_t RetracesSinceGraphics() const;

  DemoOptions options_;
  std::vector<TimelineEntry> timeline_;
  int64_t graphics_retraces_ = 0;
};

// Page 2 as the scroll-in and the 3D show find it: the background colour,
// with the scroll-in bitmap at its left edge; page 2 stays selected.
void DrawBackgroundPage(screen::Screen& s);

// The twelve lines written after the show.
const std::array<const char*, 12>& EndText();

}  // namespace driver
