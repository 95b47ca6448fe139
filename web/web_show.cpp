#include "web/web_show.h"

#include <emscripten.h>

#include <cmath>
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

struct Session : viewer::FrontEnd {
  explicit Session(const WebOptions& o) : options(o) {}
  WebOptions options;
  viewer::ShowRun* run = nullptr;
  PageSoundSink sound;
  viewer::ShowDigest digest;
  // The serial of the last picture handed to the page (0 after the text
  // mode).
  uint64_t page_serial = 0;
  bool text_mode_shown = false;
  double last_yield = 0;

  void Retrace() override;
  void TextRetrace() override;
  void Frame(int64_t frame) override;
  void Pump() override;
  bool WaitForKey() override;
};

double Seconds(platform::Time t) { return static_cast<double>(t) / kPicos; }

// The machine runs in virtual time, as headless, and waits for the page's
// clock whenever it gets ahead of it: what the page shows and plays is the
// headless run's, at the pace of the sound. The sound made so far goes to
// the page first, as nothing more is made while the machine waits.
void Pace(Session& s, const platform::Machine& pc) {
  if (s.options.fast) return;
  double t = Seconds(pc.Now());
  if (PageNow() >= t) return;
  s.sound.Flush();
  PageSleepUntil(t);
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

// Keys pressed in the page go in as each retrace begins.
void Session::Retrace() {
  if (!options.fast) DeliverKeys(run->Machine());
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
    return;
  }
  // With music the page's clock follows its sound from the first frame on.
  if (!sound.Started() && run->Demo().MusicEnabled) sound.Start();
  PageGraphicsFrame(*this, RetraceSeconds(pc), frame);
  text_mode_shown = false;
  Pace(*this, pc);
}

void Session::TextRetrace() {
  if (options.fast) return;
  platform::Machine& pc = run->Machine();
  if (!text_mode_shown) {
    PageFrame(nullptr, RetraceSeconds(pc), -1, false);
    text_mode_shown = true;
    page_serial = 0;
  }
  Pace(*this, pc);
}

void Session::Pump() {
  if (!options.fast) {
    Pace(*this, run->Machine());
    return;
  }
  double now = emscripten_get_now();
  if (now - last_yield < kFastYieldMs) return;
  last_yield = now;
  PageYield();
}

bool Session::WaitForKey() {
  sound.Flush();
  if (!PageWaitKey()) return false;
  DeliverKeys(run->Machine());
  return true;
}

}  // namespace

int RunWebShow(const WebOptions& options, std::vector<uint8_t> module) {
  Session s(options);
  // Virtual time, as headless; the page's clock paces it.
  auto run = std::make_unique<viewer::ShowRun>(viewer::ShowSetup{.music = options.music}, s);
  s.run = run.get();
  platform::Machine& pc = run->Machine();
  if (!module.empty()) pc.files().Provide(driver::kModuleName, std::move(module));
  PageTakeKeys(ShowKeyNames().c_str());
  pc.console().SetOutput({[] { PageClearText(); }, [](std::string_view t) { PageWriteText(t.data(), t.size()); }});
  if (options.fast)
    run->Sound().Add(&s.digest);
  else
    run->Sound().Add(&s.sound);
  int code = 0;
  std::string listing;
  try {
    code = run->Run();
    listing = options.fast ? s.digest.Listing(run->Demo()) : viewer::ShowDigest::TimelineLines(run->Demo());
  } catch (const platform::RuntimeError& e) {
    code = e.code();
    listing = e.what();
  }
  s.sound.Flush();
  // The end text is written after the graphics mode, often before another
  // retrace could show the text mode.
  if (!options.fast && pc.vga().Mode() != platform::kMode13h && !s.text_mode_shown)
    PageFrame(nullptr, Seconds(pc.Now()), -1, false);
  PageDone(code, listing.c_str());
  return code;
}

}  // namespace web
