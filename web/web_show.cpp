#include "web/web_show.h"

#include <emscripten.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/demo.h"
#include "platform/errors.h"
#include "platform/machine.h"
#include "viewer/keys.h"
#include "viewer/picture.h"
#include "viewer/show_digest.h"
#include "viewer/show_run.h"
#include "viewer/xray.h"
#include "web/browser.h"

namespace web {

namespace {

constexpr double kPicos = static_cast<double>(platform::kPicosPerSecond);
// How often a run in virtual time gives the page a turn, in milliseconds.
constexpr double kFastYieldMs = 100;

// The card's output, handed to the page with the machine time of its first
// frame: before the machine sleeps, and in blocks of at most kBlockFrames.
class PageSoundSink : public platform::AudioSink {
 public:
  // A new machine's sound, the card's output taking up at machine time
  // `t` (where an unseen run begins to be heard), held from the page.
  void Reset(double t) {
    on_ = false;
    pending_.clear();
    rate_ = 0;
    time_ = t;
  }
  // The page gets the sound from now on (the card's output before is
  // silence, kept from the page so that its clock need not wait for it).
  void Start() { on_ = true; }
  bool Started() const { return on_; }
  void Frames(const float* stereo, size_t frames, uint32_t rate) override {
    if (!on_) {
      time_ += static_cast<double>(frames) / rate;
      return;
    }
    if (rate != rate_) Flush();
    if (pending_.empty()) start_ = time_;
    rate_ = rate;
    pending_.insert(pending_.end(), stereo, stereo + frames * 2);
    time_ += static_cast<double>(frames) / rate;
    if (pending_.size() >= kBlockFrames * 2) Flush();
  }
  void Flush() {
    if (pending_.empty()) return;
    PageSound(pending_.data(), pending_.size() / 2, rate_, start_);
    pending_.clear();
  }

 private:
  static constexpr size_t kBlockFrames = 2048;
  bool on_ = false;
  std::vector<float> pending_;
  uint32_t rate_ = 0;
  double time_ = 0;   // machine time of the next frame the card makes
  double start_ = 0;  // machine time of the first pending frame
};

// Thrown through the show when the page asks for it to begin again: from
// its start (no start) or at a part.
struct Jump {
  std::optional<viewer::StartAt> start;
};

struct Session : viewer::FrontEnd {
  explicit Session(const WebOptions& o) : options(o) {}
  WebOptions options;
  viewer::ShowRun* run = nullptr;
  // The answer to the music question once given (the address's, or the
  // key's once the graphics mode began): a run begun again keeps it.
  std::optional<bool> music;
  // The part being seen: its index in driver::PartNames, -1 before the
  // first, the count of parts after the last.
  int part = -1;
  PageSoundSink sound;
  viewer::ShowDigest digest;
  // The x-ray panel while the page shows it (or a fast run lists it).
  std::unique_ptr<viewer::XrayPanel> panel;
  std::vector<int32_t> panel_rects;  // x, y, width, height of each redrawn
  // The serial of the last picture handed to the page (0 after the text
  // mode).
  uint64_t page_serial = 0;
  bool text_mode_shown = false;
  double last_yield = 0;

  void Retrace() override;
  void TextRetrace() override;
  void Frame(int64_t frame) override;
  void Begun() override;
  void PartBegins(const char* name) override;
  void Pump() override;
  void WhilePaused() override;
  bool WaitForKey() override;

  // What the page asked for: pause or go on, begin again, another part.
  void Poll();
  void Command(const std::string& command);
  // Tells the page which part is seen.
  void ShowPart() const;
};

double Seconds(platform::Time t) { return static_cast<double>(t) / kPicos; }

// The machine runs in virtual time, as headless, and waits for the page's
// clock whenever it gets ahead of it: what the page shows and plays is the
// headless run's, at the pace of the sound. The sound made so far goes to
// the page first, as nothing more is made while the machine waits.
// A run going unseen to where it is to begin is not paced, and a pause or
// another request of the page ends the wait (Poll takes it up).
void Pace(Session& s, const platform::Machine& pc) {
  if (s.options.fast || !s.run->Begun()) return;
  double t = Seconds(pc.Now());
  if (PageNow() < t) {
    s.sound.Flush();
    PageSleepUntil(t);
  }
  s.Poll();
}

// Keys pressed in the page reach the BIOS buffer when a retrace begins, as
// `orb --key-at` places them.
void DeliverKeys(platform::Machine& pc) {
  for (std::string name; PageNextKey(&name);) {
    const std::optional<viewer::KeyPress> press = viewer::KeyOfDomName(name);
    if (!press) continue;
    const platform::Key key = viewer::BiosKey(*press);
    if (!pc.keyboard().Push(key)) continue;
    int64_t frame = pc.vga().Mode() == platform::kMode13h ? pc.GraphicsFrame() : -1;
    PageKeyDelivered(frame, key.ascii, key.scan);
  }
}

// The DOM names of the named keys the show is given (those with a BIOS
// key), for the page to hand over with the characters.
std::string ShowKeyNames() {
  std::string names;
  for (int k = 0; k < viewer::kNamedKeyCount; ++k) {
    const auto key = static_cast<viewer::NamedKey>(k);
    if (viewer::BiosKey(viewer::KeyPress::Named(key)) == platform::Key{0, 0}) continue;
    if (!names.empty()) names += '\n';
    names += viewer::DomName(key);
  }
  return names;
}

// A frame of the graphics mode; one equal to the last is not converted or
// copied again (during the show's holds many are).
void PageGraphicsFrame(Session& s, double t, int64_t frame) {
  const viewer::Picture& picture = s.run->Picture();
  if (picture.Serial() == s.page_serial) {
    PageFrame(nullptr, t, frame, true);
    return;
  }
  s.page_serial = picture.Serial();
  PageFrame(picture.Rgba(), t, frame, false);
}

// The x-ray panel of the frame just handed to the page, while the page
// shows it: read from the machine as this retrace leaves it, as `orb
// --xray` reads it, drawn where it changed, and those rectangles handed
// over. Only read: the machine and the card go on as without it.
void PageXrayPanel(Session& s) {
  const int wanted = PageXray();
  if (wanted == 0) {
    s.panel.reset();
    return;
  }
  const bool whole = !s.panel || wanted == 2;
  if (whole) s.panel = std::make_unique<viewer::XrayPanel>();
  if (!s.panel->Draw(viewer::ReadXray(*s.run))) return;
  s.panel_rects.clear();
  for (const viewer::XrayRect& r : s.panel->RedrawnRects())
    s.panel_rects.insert(s.panel_rects.end(), {r.x, r.y, r.w, r.h});
  PagePanel(s.panel->Rgba(), s.panel_rects.data(), static_cast<int>(s.panel_rects.size() / 4), whole);
}

// Keys pressed in the page go in as each retrace begins.
void Session::Retrace() {
  if (options.fast || !run->Begun()) return;
  DeliverKeys(run->Machine());
  Poll();
}

// The retrace's time on the machine's time line, when its frame is to be
// shown.
double RetraceSeconds(const platform::Machine& pc) {
  return Seconds(platform::Vga::RetraceBegin(pc.NextRetrace() - 1));
}

void Session::Frame(int64_t frame) {
  platform::Machine& pc = run->Machine();
  if (options.fast) {
    digest.Frame(run->Picture(), frame);
    if (options.xray) {
      if (!panel) panel = std::make_unique<viewer::XrayPanel>();
      panel->Draw(viewer::ReadXray(*run));
      digest.Xray(*panel, frame);
    }
    return;
  }
  // With music the page's clock follows its sound from the first frame on.
  if (!music) music = run->Demo().MusicEnabled;
  if (!sound.Started() && run->Demo().MusicEnabled) sound.Start();
  PageGraphicsFrame(*this, RetraceSeconds(pc), frame);
  PageXrayPanel(*this);
  text_mode_shown = false;
  Pace(*this, pc);
}

void Session::TextRetrace() {
  if (options.fast || !run->Begun()) return;
  platform::Machine& pc = run->Machine();
  if (!text_mode_shown) {
    PageFrame(nullptr, RetraceSeconds(pc), -1, false);
    text_mode_shown = true;
    page_serial = 0;
  }
  Pace(*this, pc);
}

// An unseen run begins to be seen: the page's clock takes up from here.
void Session::Begun() {
  const double t = Seconds(run->Machine().Now());
  sound.Reset(t);
  PageBegin(t);
  ShowPart();
}

void Session::PartBegins(const char* name) {
  part = static_cast<int>(driver::PartNames().size());
  if (name) {
    const auto& names = driver::PartNames();
    for (size_t i = 0; i < names.size(); ++i)
      if (std::string_view(names[i]) == name) part = static_cast<int>(i);
  }
  if (run->Begun()) ShowPart();
}

void Session::ShowPart() const {
  if (options.fast) return;
  const auto& names = driver::PartNames();
  PagePart(part < 0 || part >= static_cast<int>(names.size()) ? "" : names[static_cast<size_t>(part)]);
}

// A run in virtual time, or one going unseen to its start, gives the page
// a turn now and then; a run in the page's time keeps to its clock.
void Session::Pump() {
  if (!options.fast && run->Begun()) {
    Pace(*this, run->Machine());
    return;
  }
  double now = emscripten_get_now();
  if (now - last_yield < kFastYieldMs) return;
  last_yield = now;
  PageYield();
  if (!options.fast) Poll();
}

void Session::WhilePaused() {
  sound.Flush();
  PageWaitWhilePaused();
  Poll();
}

void Session::Poll() {
  if (options.fast) return;
  for (std::string command; PageNextCommand(&command);) Command(command);
  run->SetPaused(PagePaused());
}

// "restart", "previous", "next" or "part NAME".
void Session::Command(const std::string& command) {
  const int last = static_cast<int>(driver::PartNames().size()) - 1;
  int to = -2;
  if (command == "restart") throw Jump{};
  if (command == "previous") to = std::clamp(part - 1, 0, last);
  if (command == "next" && part < last) to = part + 1;
  if (command.starts_with("part ")) {
    const std::optional<std::string> name = PartOf(std::string_view(command).substr(5));
    if (name) throw Jump{viewer::StartAt{.part = *name}};
  }
  if (to >= 0) throw Jump{viewer::StartAt{.part = driver::PartNames()[static_cast<size_t>(to)]}};
}

// The question waits for a key, or for the page to begin the run again.
bool Session::WaitForKey() {
  sound.Flush();
  for (;;) {
    const int why = PageWaitKey();
    if (why == 0) return false;
    if (why == 1) break;
    Poll();
  }
  DeliverKeys(run->Machine());
  return true;
}

}  // namespace

std::optional<std::string> PartOf(std::string_view name) {
  std::string part = driver::PartNamed(name);
  if (part.empty()) return std::nullopt;
  return part;
}

namespace {

// Where the address asks the run to begin: a part, or a retrace number.
std::optional<viewer::StartAt> StartOf(const std::string& where) {
  if (where.empty()) return std::nullopt;
  if (std::optional<std::string> part = PartOf(where)) return viewer::StartAt{.part = *part};
  int64_t retrace = 0;
  const char* end = where.data() + where.size();
  auto [at, error] = std::from_chars(where.data(), end, retrace);
  if (error == std::errc() && at == end && retrace >= 0) return viewer::StartAt{.retrace = retrace};
  PageNote(("No part of the show is called \"" + where + "\": it plays from its start.").c_str());
  return std::nullopt;
}

}  // namespace

int RunWebShow(const WebOptions& options, std::vector<uint8_t> module) {
  Session s(options);
  s.music = options.music;
  {
    std::string names;
    for (const char* name : driver::PartNames()) names += (names.empty() ? "" : "\n") + std::string(name);
    PageTakeParts(names.c_str());
  }
  PageTakeKeys(ShowKeyNames().c_str());
  std::optional<viewer::StartAt> start = StartOf(options.start);
  int code = 0;
  for (bool again = true; again;) {
    again = false;
    std::string listing;
    // Virtual time, as headless; the page's clock paces it. A run begun
    // again keeps the answer to the question.
    auto run = std::make_unique<viewer::ShowRun>(viewer::ShowSetup{.music = s.music, .start = start}, s);
    s.run = run.get();
    s.part = -1;
    s.page_serial = 0;
    s.text_mode_shown = false;
    s.sound.Reset(0);
    platform::Machine& pc = run->Machine();
    if (!module.empty()) pc.files().Provide(driver::kModuleName, module);
    pc.console().SetOutput({[] { PageClearText(); }, [](std::string_view t) { PageWriteText(t.data(), t.size()); }});
    if (options.fast)
      run->Sound().Add(&s.digest);
    else
      run->Sound().Add(&s.sound);
    if (!options.fast) {
      if (run->Begun())
        PageBegin(0);
      else
        PageSeeking(start->part.c_str());
    }
    try {
      code = run->Run();
      listing = options.fast ? s.digest.Listing(run->Demo()) : viewer::ShowDigest::TimelineLines(run->Demo());
    } catch (const Jump& jump) {
      start = jump.start;
      again = true;
      continue;
    } catch (const platform::RuntimeError& e) {
      code = e.code();
      listing = e.what();
    }
    s.sound.Flush();
    // The end text is written after the graphics mode, often before another
    // retrace could show the text mode.
    if (!options.fast && pc.vga().Mode() != platform::kMode13h && !s.text_mode_shown)
      PageFrame(nullptr, Seconds(pc.Now()), -1, false);
    if (!options.fast && !run->Begun()) PageBegin(Seconds(pc.Now()));
    PageDone(code, listing.c_str());
    // The page may begin the show again after its end.
    while (!options.fast && !again) {
      PageWaitCommand();
      for (std::string command; !again && PageNextCommand(&command);) {
        try {
          s.Command(command);
        } catch (const Jump& jump) {
          start = jump.start;
          again = true;
        }
      }
    }
  }
  return code;
}

}  // namespace web
