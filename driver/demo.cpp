/*
 * Plays the show from start to finish on one emulated machine. Run asks about music, enters
 * graphics mode, passes each part the same shared show state, then restores the text console and
 * prints the closing lines. The parts go through RunPart, which times them against the machine's
 * retrace counter and reports them to the host's optional callbacks. The music answer is settled
 * before graphics mode begins and guards every later player call in the sequence.
 */
#include "driver/demo.h"

#include <cctype>
#include <utility>

#include "data/assets.h"
#include "screen/draw.h"
#include "screen/palette.h"

namespace driver {

const std::array<const char*, 12>& EndText() {
  // The array size is fixed by hand: with fewer than 12 strings the remaining entries would be
  // null pointers, and Run passes every entry to WriteLine.
  static const std::array<const char*, 12> lines = {
      "orb - a vexa production for the Northern Lights Meeting 1995",
      "",
      "Want to swap coding ideas? Write to Quill of vexa at:",
      "Tomas Quillberg",
      "Lantern Lane 7",
      "99999 Nowhereby",
      "Imaginaria",
      "",
      "Don't blame me for sloppy code!",
      "This is the best I can do in 3 days!",
      "",
      "See you all at the Polar Glow Party 1995!",
  };
  return lines;
}

const std::array<const char*, 8>& PartNames() {
  // Run passes its own literals to RunPart instead of reading this table, so a part renamed, added
  // or moved must be changed in both places.
  static const std::array<const char*, 8> names = {"TitleZoomPart",  "PictureRevealPart", "ScrollInPart",
                                                   "ObjectShowPart", "PlasmaPart",        "GreetingsPart",
                                                   "CreditsPart",    "LensPart"};
  return names;
}

std::string PartNamed(std::string_view name) {
  auto lower = [](std::string_view text) {
    std::string out(text);
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string wanted = lower(name);
  for (const char* part : PartNames()) {
    const std::string full = lower(part);
    // "PLASMA" becomes "plasma", and with "part" appended equals "plasmapart", so the table's own
    // spelling "PlasmaPart" is returned. An empty name becomes just "part" and matches nothing.
    if (wanted == full || wanted + "part" == full) return part;
  }
  return "";
}

void DrawBackgroundPage(screen::Screen& s) {
  screen::SelectPage(s, 2);
  screen::ClearPage(s, data::BackgroundColour);
  screen::PutBitmapMasked(s, 0, 0, 88, 200, data::ScrollInBitmap);
}

// Members are initialised in the order the class declares them, so screen and renderer must stay
// declared before show, which is built from both.
Demo::Demo(platform::Machine& machine, DemoOptions options)
    : pc(machine),
      screen(machine),
      renderer(screen),
      player(machine),
      show(machine, screen, renderer),
      options_(std::move(options)) {}

int64_t Demo::RetracesSinceGraphics() const { return pc.vga().RetracesEndedSinceGraphics(pc.Now()); }

void Demo::RunPart(const char* name, void (*part)(parts::Show&)) {
  // Read once before the callbacks, so part_begins and the timeline entry give the same start even
  // if a callback takes machine time.
  int64_t start = RetracesSinceGraphics();
  if (options_.on_part) options_.on_part(name);
  if (options_.part_begins) options_.part_begins(name, start);
  part(show);
  timeline_.push_back({name, start, RetracesSinceGraphics()});
}

void Demo::AskQuestion() {
  platform::Console& con = pc.console();
  con.Write("Do you want music? ");
  if (options_.music.has_value()) {
    MusicEnabled = *options_.music;
    return;
  }
  uint8_t key = con.ReadKey();
  // Any key other than y or Y means no music.
  MusicEnabled = std::toupper(key) == 'Y';
}

int Demo::Run() {
  // Start-up of the units, in order: console, screen unit, module player.
  platform::Console& con = pc.console();
  screen::InitScreenUnit(screen);
  modplay::ModUnitInit(player);

  con.Clear();
  con.WriteLine("You need a GUS for music!");
  con.WriteLine("Make sure your ultrasound environment variable is set!");
  con.WriteLine();
  AskQuestion();

  screen::EnterGraphicsMode(screen);
  screen::SetPaletteRange(screen, 256, 0, data::StartupPalette.data());
  // The copy is taken before the blackout on the next line; afterwards the startup colours could
  // no longer be read back.
  screen::ReadPalette(screen, show.StartupPaletteCopy.data());
  screen::BlackOutPalette(screen);
  screen::AllocatePages(screen, 2);
  // CosineTable and SineTable were built with the renderer, which alone reads them.

  if (MusicEnabled) {
    modplay::ModReset(player);
    modplay::ModLoad(player, kModuleName);
    modplay::ModStart(player);
    modplay::ModFadeTo(player, 64);
  }

  RunPart("TitleZoomPart", parts::TitleZoomPart);
  screen::SetPaletteRange(screen, 256, 0, data::PicturePalette.data());
  RunPart("PictureRevealPart", parts::PictureRevealPart);
  // This wait is outside RunPart, so it shows up as a gap between two timeline entries and belongs
  // to neither part.
  screen::WaitFrames(screen, 100);
  DrawBackgroundPage(screen);
  RunPart("ScrollInPart", parts::ScrollInPart);
  RunPart("ObjectShowPart", parts::ObjectShowPart);
  RunPart("PlasmaPart", parts::PlasmaPart);
  RunPart("GreetingsPart", parts::GreetingsPart);
  RunPart("CreditsPart", parts::CreditsPart);
  // The pages allocated during set-up are released here, so the last part must not rely on them.
  screen::FreePages(screen);
  RunPart("LensPart", parts::LensPart);
  if (options_.on_part) options_.on_part(nullptr);

  screen::SelectPage(screen, 0);
  screen::ClearPage(screen, 0);
  if (MusicEnabled) modplay::ModFadeTo(player, 0);
  // Taken after the fade call and before leaving graphics mode, so the total includes the retraces
  // the fade uses.
  graphics_retraces_ = RetracesSinceGraphics();
  screen::LeaveGraphicsMode(screen);
  if (MusicEnabled) {
    modplay::ModStop(player);
    modplay::ModReset(player);
  }

  for (const char* line : EndText()) con.WriteLine(line);
  return 0;
}

}  // namespace driver
