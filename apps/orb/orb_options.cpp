/*
 * Turns orb's arguments into an OrbOptions, or into one message saying why they cannot be used.
 * One table of rows holds the options: parsing runs the row of an option that is met, which stores
 * its value, and the help is made from the same table. Rules between options are checked
 * afterwards, when all are known, mostly through the set `given`, in which the wrapped rows leave
 * their names. The checkers share one convention: an empty string means accepted, other text is
 * the error.
 */
#include "apps/orb/orb_options.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "driver/demo.h"
#include "host/record/encoder_arguments.h"
#include "platform/vga.h"

namespace apps {

std::string CardPortProblem(uint16_t base) {
  // The low four bits must be clear, as the card takes its ports in blocks of 16: 0x220 passes,
  // 0x225 does not.
  if (base < 0x200 || base > 0x3F0 || (base & 0x0F) != 0) return "not a card port (0x200, 0x210, ... 0x3F0)";
  // The card answers at base+0x000..0x00F and base+0x100..0x10F.
  struct Taken {
    uint16_t first, count;
    const char* owner;
  };
  static constexpr Taken kTaken[] = {{platform::kDacReadIndexPort, 3, "the VGA's colour table ports"},
                                     {platform::kInputStatusPort, 1, "the VGA's status port"}};
  // 0x2C0, for instance, is tried as 0x2C0..0x2CF and then as 0x3C0..0x3CF, so a base well below
  // the VGA's ports can still run into them.
  for (uint32_t block : {uint32_t{base}, uint32_t{base} + 0x100u}) {
    for (const Taken& t : kTaken) {
      // Two half-open ranges overlap when each starts before the other ends. For block 0x300 the
      // end is 0x310, the first port that no longer counts.
      if (t.first < block + 16 && block < uint32_t{t.first} + t.count) {
        char text[160];
        std::snprintf(text, sizeof text, "its ports 0x%03X..0x%03X would cover %s at 0x%03X", block, block + 15,
                      t.owner, t.first);
        return text;
      }
    }
  }
  return "";
}

namespace {

using Line = host::CommandLine<OrbOptions>;

// The most bytes a budget can hold: what fits in both int64_t and size_t.
constexpr host::WholeRange kBytes = {
    0, static_cast<int64_t>(std::min<uint64_t>(std::numeric_limits<int64_t>::max(), SIZE_MAX))};

// Cuts the list at its commas and adds each number to key_at, a set, so a retrace named twice
// counts once. "10,25" gives the pieces 0..2 and 3..5; then start is 6, past the size of 5, and
// the loop ends. With <= in the loop, the empty piece after a final comma still goes to
// ParseWhole. On a bad piece the whole list is quoted, and the numbers before it have already been
// added.
std::string KeyAt(OrbOptions& o, const std::string& list) {
  for (size_t start = 0; start <= list.size();) {
    size_t end = std::min(list.find(',', start), list.size());
    std::optional<int64_t> n =
        host::ParseWhole(std::string_view(list).substr(start, end - start), {0, std::numeric_limits<int64_t>::max()});
    if (!n) return host::NotA(list, "a list of retrace numbers");
    o.key_at.insert(*n);
    start = end + 1;
  }
  return "";
}

// Refuses in two steps, so that the message fits: first text that is no card port at all, then a
// port whose blocks meet the VGA's. The first step settles the range and the low bits, so
// CardPortProblem can only report an overlap here. On either refusal gus_port stays as it was.
std::string GusPort(OrbOptions& o, const std::string& port) {
  std::optional<int64_t> n = host::ParseWhole(port, {0x200, 0x3F0}, 16);
  if (!n || (*n & 0x0F) != 0) return host::NotA(port, "a card port such as 0x220 (0x200..0x3F0)");
  if (std::string why = CardPortProblem(static_cast<uint16_t>(*n)); !why.empty())
    return "the card cannot answer at " + port + ": " + why;
  o.gus_port = static_cast<uint16_t>(*n);
  return "";
}

std::string PartList() {
  std::string list;
  for (const char* name : driver::PartNames()) list += (list.empty() ? "" : ", ") + std::string(name);
  return list;
}

// A number is tried before a name, so text that reads as a whole number is a retrace. Either way a
// new Start replaces the old one whole. An empty `part` is what marks a retrace, and
// StartPastTheEnd relies on it.
std::string Start(OrbOptions& o, const std::string& where) {
  if (std::optional<int64_t> n = host::ParseWhole(where, {0, std::numeric_limits<int64_t>::max()})) {
    o.start = OrbOptions::Start{.retrace = *n};
    return "";
  }
  if (std::string part = driver::PartNamed(where); !part.empty()) {
    o.start = OrbOptions::Start{.part = part};
    return "";
  }
  return host::NotA(where, "a part of the show (" + PartList() + ") or a retrace number");
}

std::string ScaleMode(OrbOptions& o, const std::string& mode) {
  if (mode == "sharp") {
    o.window.scale_mode = host::ScaleMode::kSharp;
  } else if (mode == "integer") {
    o.window.scale_mode = host::ScaleMode::kInteger;
  } else {
    return host::NotA(mode, "a way to scale (sharp or integer)");
  }
  return "";
}

// W x H, each even (as the video's colours are kept, two pixels to a
// sample), from 320 x 240 to 7680 x 4320.
std::string RecordSize(OrbOptions& o, const std::string& size) {
  // Splits at the first x: "1600x1200" has it at 4, so the width is read from "1600" and the
  // height from "1200". Without an x both stay empty and are refused below.
  size_t x = size.find('x');
  std::optional<int64_t> w, h;
  if (x != std::string::npos) {
    w = host::ParseWhole(std::string_view(size).substr(0, x), {320, 7680});
    h = host::ParseWhole(std::string_view(size).substr(x + 1), {240, 4320});
  }
  // The order matters: w and h may be read only once both are known to hold a value. An odd side
  // has its lowest bit set, so 1601x1200 is refused. Both sides are stored together or not at all.
  if (!w || !h || (*w & 1) || (*h & 1)) return host::NotA(size, "a size WxH, even, from 320x240 to 7680x4320");
  o.record_width = static_cast<int>(*w);
  o.record_height = static_cast<int>(*h);
  return "";
}

// A retrace the show never reaches, known before it runs: past the end of
// the graphics mode with music (without music, when the answer is given).
std::string StartPastTheEnd(const OrbOptions& o) {
  if (!o.start || !o.start->part.empty()) return "";
  // `music` is optional, and an empty one is not equal to false: with the question still
  // unanswered, the count with music is used.
  int64_t retraces = o.music == false ? driver::kShowRetracesWithoutMusic : driver::kShowRetracesWithMusic;
  // Retraces count from 0, so with N of them N - 1 is the last one accepted and N itself is
  // refused.
  if (o.start->retrace < retraces) return "";
  return "--start: retrace " + std::to_string(o.start->retrace) + " is past the show's end (its graphics mode has " +
         std::to_string(retraces) + " retraces " + (o.music == false ? "without" : "with") + " music, the last is " +
         std::to_string(retraces - 1) + "); or start at a part: " + PartList();
}

// Options that cannot both hold: the first two, and why when it is not plain.
struct Contradiction {
  // Both are long option names without the dashes, spelled as in the rows of OrbCommandLine, since
  // they are looked up in OrbOptions::given. A name spelled otherwise would never match, and its
  // rule would do nothing.
  const char* first;
  const char* second;
  const char* why;
};
// Contradicting reports the first row that applies, so the order picks the message: --window
// --headless --scale 2 is told of window and headless, not of scale.
constexpr Contradiction kContradictions[] = {
    {"window", "headless", ""},
    {"music", "no-music", ""},
    {"window", "record", "--record runs headless"},
    {"window", "frames", "--frames runs headless"},
    {"window", "key-at", "--key-at is for headless runs"},
    {"no-gus", "gus-port", "--gus-port places the card that --no-gus leaves out"},
    // The window's own options mean nothing to a run without one.
    {"scale", "headless", "a headless run has no window"},
    {"fullscreen", "headless", "a headless run has no window"},
    {"square-pixels", "headless", "a headless run has no window"},
    {"scale", "record", "--record runs headless (its video is 320x200)"},
    {"fullscreen", "record", "--record runs headless"},
    {"square-pixels", "record", "--record runs headless (its video is 320x200)"},
    {"scale", "frames", "--frames runs headless (its frames are 320x200)"},
    {"fullscreen", "frames", "--frames runs headless"},
    {"square-pixels", "frames", "--frames runs headless (its frames are 320x200)"},
    {"scale-mode", "headless", "a headless run has no window"},
    {"scale-mode", "record", "--record runs headless (--record-size sizes its video)"},
    {"scale-mode", "frames", "--frames runs headless (its frames are 320x200)"},
};

// Options that mean something only beside another.
struct Needs {
  const char* option;
  const char* needed;
};
constexpr Needs kNeeds[] = {{"record-fps", "record"}, {"record-size", "record"}};

std::string Lacking(const OrbOptions& o) {
  for (const Needs& n : kNeeds)
    if (o.given.count(n.option) && !o.given.count(n.needed))
      return std::string("--") + n.option + " is for a recording: give --" + n.needed + " FILE";
  return "";
}

std::string Contradicting(const OrbOptions& o) {
  for (const Contradiction& c : kContradictions) {
    // `given` is asked because the stored values do not tell enough: --music followed by
    // --no-music leaves only false in `music`.
    if (!o.given.count(c.first) || !o.given.count(c.second)) continue;
    std::string text = std::string("--") + c.first + " and --" + c.second + " contradict each other";
    return text + (*c.why ? std::string(": ") + c.why : std::string(": give one of them"));
  }
  return "";
}

// The rows with the use of each noted in OrbOptions::given.
std::vector<Line::Row> Noted(std::vector<Line::Row> rows) {
  for (Line::Row& row : rows) {
    // The old apply is moved into the new one, which calls it; the captures are made before the
    // assignment replaces row.apply. The name is noted before the value is looked at, even if the
    // value is then refused.
    row.apply = [name = row.info.name, apply = std::move(row.apply)](OrbOptions& o, const std::string& value) {
      o.given.insert(name);
      return apply(o, value);
    };
  }
  return rows;
}

}  // namespace

const host::CommandLine<OrbOptions>& OrbCommandLine() {
  using Output = OrbOptions::Output;
  // Built on the first call and kept until the program ends, so the reference stays valid and
  // parsing and help read the same rows. A new option needs a row here and a place in OrbOptions;
  // a rule that ties it to another belongs in kContradictions or kNeeds, under the name used in
  // the row.
  static const Line line(
      "orb",
      Noted({
          Line::Flag("music", "answer the start question (it is still written)", [](OrbOptions& o) { o.music = true; }),
          Line::Flag("no-music", "", [](OrbOptions& o) { o.music = false; }),
          Line::Flag("window", "show it in a window, in real time (default with a display)",
                     [](OrbOptions& o) { o.output = Output::Window; }),
          Line::Flag("headless", "no window and no audio device; runs as fast as it can",
                     [](OrbOptions& o) { o.output = Output::Headless; }),
          Line::Text("record", "FILE",
                     "headless, and write the show with its sound to a video\n"
                     "(.mp4, .mkv or .webm; needs ffmpeg)",
                     [](OrbOptions& o, const std::string& v) { o.record = v; }),
          Line::Whole("record-fps", "N", {1, 70},
                      "--record: N frames a second, each the retrace on screen\n"
                      "at its instant (default: one a retrace, 70.086)",
                      [](OrbOptions& o, int64_t n) { o.record_fps = static_cast<int>(n); }),
          Line::Checked("record-size", "WxH",
                        "--record: a video WxH, the 4:3 picture sharp in its\n"
                        "middle (default 1600x1200)",
                        RecordSize),
          Line::Text("frames", "DIR", "headless, and write every frame as DIR/frame-000000.png ...",
                     [](OrbOptions& o, const std::string& v) { o.frames_dir = v; }),
          Line::Text("wav", "FILE", "also write the sound card's output to a WAV file",
                     [](OrbOptions& o, const std::string& v) { o.wav = v; }),
          Line::Checked("key-at", "N[,N...]", "headless: a key (space) arrives when retrace N begins", KeyAt),
          Line::Checked("start", "PART|N",
                        "begin to show and play there: a part (PlasmaPart or\n"
                        "plasma, ..., as --timeline names them) or retrace N;\n"
                        "what comes before runs unseen and unheard, as fast as\n"
                        "it can",
                        Start),
          Line::Flag("force", "an output may replace a file that exists", [](OrbOptions& o) { o.force = true; }),
          Line::Text("timeline", "FILE", "write where each part starts and ends, in retraces",
                     [](OrbOptions& o, const std::string& v) { o.timeline = v; }),
          Line::Text("digest", "FILE",
                     "write digests of every frame, of the sound and the\n"
                     "timeline, to compare runs and builds",
                     [](OrbOptions& o, const std::string& v) { o.digest = v; }),
          Line::Text("module", "FILE", "play this module instead of looking for orb!.mod",
                     [](OrbOptions& o, const std::string& v) { o.module = v; }),
          Line::Whole("scale", "N", {1, 10},
                      "window size: 320*N pixels wide (default 3; smaller\n"
                      "when it does not fit the screen)",
                      [](OrbOptions& o, int64_t n) { o.window.scale = static_cast<int>(n); }),
          Line::Flag("fullscreen", "start in fullscreen (Alt+Enter or F11 toggles it)",
                     [](OrbOptions& o) { o.window.fullscreen = true; }),
          Line::Flag("square-pixels", "show the 320x200 pixels square instead of at 4:3",
                     [](OrbOptions& o) { o.window.square_pixels = true; }),
          Line::Checked("scale-mode", "MODE",
                        "sharp: the picture at 4:3 as large as the window lets\n"
                        "it be (default); integer: each pixel a block of whole\n"
                        "screen pixels, as near 4:3 as they come, black around",
                        ScaleMode),
          Line::Flag("no-gus", "a PC without the sound card", [](OrbOptions& o) { o.gus = false; }),
          Line::Checked("gus-port", "0x2X0",
                        "the port the emulated card answers at (default: where\n"
                        "ULTRASND points, else 0x220)",
                        GusPort),
          Line::Whole("heap-budget", "BYTES", kBytes, "memory for pages and buffers (for testing)",
                      [](OrbOptions& o, int64_t n) { o.heap_budget = static_cast<size_t>(n); }),
          Line::Whole("dos-budget", "BYTES", kBytes, "DOS memory for the music player (for testing)",
                      [](OrbOptions& o, int64_t n) { o.dos_budget = static_cast<size_t>(n); }),
          Line::Flag("stats",
                     "at the end, print to standard error how many frames\n"
                     "were missed and the CPU time per frame (below)",
                     [](OrbOptions& o) { o.stats = true; }),
          Line::Flag("xray",
                     "the machine beside the show (its colours, pages, the\n"
                     "card's voices, the music's rows): in the window, which\n"
                     "widens to 16:9 (F9 or Alt+X toggles it); in --frames\n"
                     "and --record, 16:9 pictures of 1920x1080 (a video: or\n"
                     "--record-size); --digest: the panel's digest at every\n"
                     "frame too",
                     [](OrbOptions& o) { o.xray = true; }),
          Line::Flag({"help", 'h'}, "this text", [](OrbOptions& o) { o.help = true; }),
          Line::Flag("version", "the version", [](OrbOptions& o) { o.version = true; }),
      }));
  return line;
}

// Puts the table's help between two hand-written texts. The option list follows the table by
// itself, but the keys and figures in the prose do not and have to be changed along with the code
// they describe. The 14.27 ms, for example, is 1000 / 70.086, the rate named at --record-fps.
std::string OrbUsage() {
  return "Usage: orb [options]\n"
         "Plays the show. Started in a terminal it asks whether you want music, opens a\n"
         "window for the show and prints the end text when it is over. Without a display\n"
         "it renders the show to orb.mp4 instead.\n"
         "\n" +
         OrbCommandLine().Help() +
         "\n"
         "The music is the module \"orb!.mod\", looked for in the current folder, then\n"
         "beside the program, then in the data folder it was installed with\n"
         "(share/orb); --module names another. The port of the card can also come\n"
         "from the ULTRASND variable (for example 220,1,1,5,5).\n"
         "\n"
         "Keys in the window, which the show never sees:\n"
         "  Pause, Alt+P       pause and resume picture and sound together\n"
         "  PageDown, PageUp   go to the next part, or the one before (exactly, as --start)\n"
         "  Home               go back to the start of the show's pictures\n"
         "  +, -               the audio device's volume up or down (files keep the sound)\n"
         "  m                  mute or unmute the audio device\n"
         "  F12                write the frame on screen to orb-0001.png, orb-0002.png, ...\n"
         "                     in the current folder (320x200, as the VGA shows it), and\n"
         "                     beside it orb-NNNN-4x3.png (1600x1200, as a 4:3 screen shows it)\n"
         "  Alt+R              start or stop recording what is watched to orb-NNNN.mp4\n"
         "                     (with the x-ray beside the show when it is shown)\n"
         "  F9, Alt+X          show or hide the x-ray: the machine beside the show\n"
         "                     (as --xray), the window widened to 16:9\n"
         "  F11, Alt+Enter     toggle fullscreen\n"
         "Every other key goes to the show: any key ends the parts that wait for one, as\n"
         "the show was made (the meshes, the plasma, the greetings, the lens). To stop and\n"
         "look, use Pause.\n"
         "\n"
         "--stats: in a window, a frame is missed when it is not on the screen within\n"
         "one retrace period (14.27 ms) of the moment its retrace began: it came later\n"
         "or never, so the frame before it stayed up for two periods or more, a hitch\n"
         "the viewer sees. The frame that brings the window up is not judged; how late\n"
         "it came is printed on its own. The CPU time per frame (median, 99th\n"
         "percentile and max) is the CPU time the whole process used between two\n"
         "frames: the work, not the sleeping. A headless run is in virtual time, where\n"
         "no frame can be late, so it reports 0 missed and the CPU time.\n";
}

// `error` is written without a test, so it must not be null. The rules run before the caller sees
// `help`, so --help beside two options that contradict each other gives the error and not the
// usage.
std::optional<OrbOptions> ParseOrbOptions(const std::vector<std::string>& args, std::string* error) {
  OrbOptions o;
  std::optional<std::vector<std::string>> rest = OrbCommandLine().Parse(args, &o, error);
  if (!rest) return std::nullopt;
  if (!rest->empty()) {
    *error = "unexpected argument '" + rest->front() + "': orb takes only options (see orb --help)";
    return std::nullopt;
  }
  // Worked out here because o.output is settled only below. --record and --frames can be left out,
  // as they make xray_alone empty anyway. So --xray --key-at 100 is refused, and passes this check
  // once --digest FILE is added.
  const bool headless = o.output == OrbOptions::Output::Headless || !o.key_at.empty();
  const std::string xray_alone =
      o.xray && headless && o.record.empty() && o.frames_dir.empty() && o.digest.empty()
          ? "--xray draws the panel in the window, or into --frames, --record and --digest: a headless run needs one "
            "of them"
          : "";
  // All five checks are worked out when the list is made, and the first with text wins, so a
  // contradiction is told before a lacking option or a start past the end. They must therefore
  // cope with options that are not set, such as an empty o.record.
  for (const std::string& why :
       {Contradicting(o), Lacking(o), StartPastTheEnd(o), host::UnsupportedVideoType(o.record), xray_alone}) {
    if (!why.empty()) {
      *error = why;
      return std::nullopt;
    }
  }
  // These options imply a headless run, so that ChooseOutput need look only at `output`. An
  // explicit --window beside one of them has been refused by now, so no choice of the user's is
  // overwritten. --wav, --timeline and --digest do not imply it.
  if (!o.record.empty() || !o.frames_dir.empty() || !o.key_at.empty()) o.output = OrbOptions::Output::Headless;
  return o;
}

}  // namespace apps
