// The command line of `orb`.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/os/command_line.h"
#include "host/video/window.h"

namespace apps {

struct OrbOptions {
  enum class Output { Auto, Window, Headless };
  // Where the run begins to be seen and heard: the first retrace of a part
  // (its name as the timeline writes it), or a retrace of the graphics mode.
  struct Start {
    std::string part;  // empty: `retrace`
    int64_t retrace = 0;
  };
  std::optional<bool> music;  // the answer to the start question, when given
  Output output = Output::Auto;
  std::string record;        // video file
  std::string frames_dir;    // one PNG per retrace
  std::string wav;           // the card's output
  std::string timeline;      // where each part starts and ends
  std::string digest;        // digests of the frames, the sound and the timeline
  std::string module;        // the music module; empty: orb!.mod, looked for
  std::set<int64_t> key_at;  // retraces at which a key arrives
  std::optional<Start> start;
  // A recording's pictures: frames a second (0: one a retrace) and size
  // (0 x 0: 1600 x 1200).
  int record_fps = 0;
  int record_width = 0, record_height = 0;
  bool force = false;  // --record may replace a file
  host::WindowOptions window;
  bool gus = true;
  // The port the emulated card answers at; empty: where ULTRASND points
  // the player, when a card can answer there, else 0x220.
  std::optional<uint16_t> gus_port;
  std::optional<size_t> heap_budget;  // empty: the machine's default
  std::optional<size_t> dos_budget;
  bool stats = false;  // print the frame statistics at the end
  bool xray = false;   // the x-ray panel beside the show: in the window, --frames and --record
  bool help = false;
  bool version = false;
  std::set<std::string> given;  // the long names of the options given
};

// The table of orb's options, from which its command line is read and its
// --help written.
const host::CommandLine<OrbOptions>& OrbCommandLine();
// Parses argv (without the program's name); on a bad command line returns
// nullopt with the message. Options that contradict each other are refused,
// the message naming both.
std::optional<OrbOptions> ParseOrbOptions(const std::vector<std::string>& args, std::string* error);
std::string OrbUsage();
// Why the emulated card cannot answer at `base`: not a card port, or its
// ports would cover the machine's own. Empty when it can.
std::string CardPortProblem(uint16_t base);

}  // namespace apps
