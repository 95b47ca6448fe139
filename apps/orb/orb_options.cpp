#include "apps/orb/orb_options.h"

#include <charconv>
#include <cstdio>

#include "platform/vga.h"

namespace apps {

namespace {

bool ParseNumber(const std::string& text, int64_t* out, int base = 10) {
  const char* b = text.data();
  const char* e = b + text.size();
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) b += 2;
  auto [p, ec] = std::from_chars(b, e, *out, base);
  return ec == std::errc() && p == e && b != e;
}

}  // namespace

std::string CardPortProblem(uint16_t base) {
  if (base < 0x200 || base > 0x3F0 || (base & 0x0F) != 0) return "not a card port (0x200, 0x210, ... 0x3F0)";
  // The card answers at base+0x000..0x00F and base+0x100..0x10F.
  struct Taken {
    uint16_t first, count;
    const char* owner;
  };
  static constexpr Taken kTaken[] = {{platform::kDacReadIndexPort, 3, "the VGA's colour table ports"},
                                     {platform::kInputStatusPort, 1, "the VGA's status port"}};
  for (uint32_t block : {uint32_t{base}, uint32_t{base} + 0x100u}) {
    for (const Taken& t : kTaken) {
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

std::string OrbUsage() {
  return "Usage: orb [options]\n"
         "Plays the show. Started in a terminal it asks whether you want music, opens a\n"
         "window for the show and prints the end text when it is over. Without a display\n"
         "it renders the show to orb.mp4 instead.\n"
         "\n"
         "  --music, --no-music   answer the start question (it is still written)\n"
         "  --window              show it in a window, in real time (default with a display)\n"
         "  --headless            no window and no audio device; runs as fast as it can\n"
         "  --record FILE         headless, and write the show with its sound to a video\n"
         "                        (.mp4, .mkv or .webm; needs ffmpeg)\n"
         "  --frames DIR          headless, and write every frame as DIR/frame-000000.png ...\n"
         "  --wav FILE            also write the sound card's output to a WAV file\n"
         "  --key-at N[,N...]     headless: a key (space) arrives when retrace N begins\n"
         "  --timeline FILE       write where each part starts and ends, in retraces\n"
         "  --scale N             window size: 320*N pixels wide (default 3)\n"
         "  --fullscreen          start in fullscreen (Alt+Enter toggles it)\n"
         "  --square-pixels       show the 320x200 pixels square instead of at 4:3\n"
         "  --no-gus              a PC without the sound card\n"
         "  --gus-port 0x2X0      the port the emulated card answers at (default: where\n"
         "                        ULTRASND points, else 0x220)\n"
         "  --heap-budget BYTES   memory for pages and buffers (for testing)\n"
         "  --dos-budget BYTES    DOS memory for the music player (for testing)\n"
         "  --stats               at the end, print to standard error how many frames\n"
         "                        were missed and the CPU time per frame (below)\n"
         "  -h, --help            this text\n"
         "  --version             the version\n"
         "\n"
         "The music is the module \"orb!.mod\" in the current folder; the port of the\n"
         "card can also come from the ULTRASND variable (for example 220,1,1,5,5).\n"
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

std::optional<OrbOptions> ParseOrbOptions(const std::vector<std::string>& args, std::string* error) {
  OrbOptions o;
  auto value = [&](size_t& i, const std::string& name) -> std::optional<std::string> {
    if (i + 1 >= args.size()) {
      *error = "option " + name + " needs a value";
      return std::nullopt;
    }
    return args[++i];
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--music") {
      o.music = true;
    } else if (a == "--no-music") {
      o.music = false;
    } else if (a == "--window") {
      o.output = OrbOptions::Output::Window;
    } else if (a == "--headless") {
      o.output = OrbOptions::Output::Headless;
    } else if (a == "--record" || a == "--frames" || a == "--wav" || a == "--timeline") {
      auto v = value(i, a);
      if (!v) return std::nullopt;
      if (v->empty()) {
        *error = "option " + a + " needs a file name";
        return std::nullopt;
      }
      if (a == "--record") o.record = *v;
      if (a == "--frames") o.frames_dir = *v;
      if (a == "--wav") o.wav = *v;
      if (a == "--timeline") o.timeline = *v;
    } else if (a == "--key-at") {
      auto v = value(i, a);
      if (!v) return std::nullopt;
      size_t start = 0;
      while (start <= v->size()) {
        size_t end = v->find(',', start);
        if (end == std::string::npos) end = v->size();
        int64_t n = 0;
        if (!ParseNumber(v->substr(start, end - start), &n) || n < 0) {
          *error = "--key-at: '" + *v + "' is not a list of retrace numbers";
          return std::nullopt;
        }
        o.key_at.insert(n);
        start = end + 1;
      }
    } else if (a == "--scale") {
      auto v = value(i, a);
      int64_t n = 0;
      if (!v) return std::nullopt;
      if (!ParseNumber(*v, &n) || n < 1 || n > 10) {
        *error = "--scale: '" + *v + "' is not a whole number from 1 to 10";
        return std::nullopt;
      }
      o.window.scale = static_cast<int>(n);
    } else if (a == "--fullscreen") {
      o.window.fullscreen = true;
    } else if (a == "--square-pixels") {
      o.window.square_pixels = true;
    } else if (a == "--no-gus") {
      o.gus = false;
    } else if (a == "--gus-port") {
      auto v = value(i, a);
      int64_t n = 0;
      if (!v) return std::nullopt;
      if (!ParseNumber(*v, &n, 16) || n < 0x200 || n > 0x3F0 || (n & 0x0F) != 0) {
        *error = "--gus-port: '" + *v + "' is not a card port such as 0x220 (0x200..0x3F0)";
        return std::nullopt;
      }
      if (std::string why = CardPortProblem(static_cast<uint16_t>(n)); !why.empty()) {
        *error = "--gus-port: the card cannot answer at " + *v + ": " + why;
        return std::nullopt;
      }
      o.gus_port = static_cast<uint16_t>(n);
    } else if (a == "--heap-budget" || a == "--dos-budget") {
      auto v = value(i, a);
      int64_t n = 0;
      if (!v) return std::nullopt;
      if (!ParseNumber(*v, &n) || n < 0) {
        *error = a + ": '" + *v + "' is not a number of bytes";
        return std::nullopt;
      }
      (a == "--heap-budget" ? o.heap_budget : o.dos_budget) = static_cast<size_t>(n);
    } else if (a == "--stats") {
      o.stats = true;
    } else if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else {
      *error = "unknown option '" + a + "' (see orb --help)";
      return std::nullopt;
    }
  }
  if (!o.record.empty() || !o.frames_dir.empty()) {
    if (o.output == OrbOptions::Output::Window) {
      *error = "--record and --frames run headless; they cannot be combined with --window";
      return std::nullopt;
    }
    o.output = OrbOptions::Output::Headless;
  }
  if (!o.key_at.empty() && o.output == OrbOptions::Output::Window) {
    *error = "--key-at is for headless runs";
    return std::nullopt;
  }
  if (!o.key_at.empty() && o.output == OrbOptions::Output::Auto) o.output = OrbOptions::Output::Headless;
  return o;
}

}  // namespace apps
