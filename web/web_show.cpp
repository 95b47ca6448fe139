#include "web/web_show.h"

#include <emscripten.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "driver/demo.h"
#include "platform/errors.h"
#include "platform/machine.h"
#include "viewer/keys.h"
#include "viewer/picture.h"
#include "viewer/show_digest.h"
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

// Both: the page's sound and the digest (a run for digests has no sound).
class SoundTee : public platform::AudioSink {
 public:
  SoundTee(PageSoundSink* page, viewer::ShowDigest* digest) : page_(page), digest_(digest) {}
  void Frames(const float* stereo, size_t frames, uint32_t rate) override {
    if (page_) page_->Frames(stereo, frames, rate);
    if (digest_) digest_->Frames(stereo, frames, rate);
  }

 private:
  PageSoundSink* page_;
  viewer::ShowDigest* digest_;
};

struct Session {
  explicit Session(const WebOptions& o) : options(o) {}
  WebOptions options;
  const driver::Demo* demo = nullptr;
  PageSoundSink sound;
  viewer::ShowDigest digest;
  // The picture of the retrace, and the serial of the last one handed to
  // the page (0 after the text mode).
  std::unique_ptr<viewer::Picture> picture = std::make_unique<viewer::Picture>();
  uint64_t page_serial = 0;
  bool text_mode_shown = false;
  double last_yield = 0;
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
  if (s.picture->Serial() == s.page_serial) {
    PageFrame(nullptr, t, frame, true);
    return;
  }
  s.page_serial = s.picture->Serial();
  PageFrame(s.picture->Rgba(), t, frame, false);
}

void OnRetrace(Session& s, platform::Machine& pc, const platform::Vga& vga) {
  if (!s.options.fast) DeliverKeys(pc);
  bool graphics = vga.Mode() == platform::kMode13h;
  if (graphics) s.picture->Take(vga);
  if (s.options.fast) {
    if (graphics) s.digest.Frame(*s.picture, pc.GraphicsFrame());
    return;
  }
  double t = Seconds(platform::Vga::RetraceBegin(pc.NextRetrace() - 1));
  // With music the page's clock follows its sound from the first frame on.
  if (graphics && !s.sound.Started() && s.demo->MusicEnabled) s.sound.Start();
  if (graphics) {
    PageGraphicsFrame(s, t, pc.GraphicsFrame());
    s.text_mode_shown = false;
  } else if (!s.text_mode_shown) {
    PageFrame(nullptr, t, -1, false);
    s.text_mode_shown = true;
    s.page_serial = 0;
  }
  Pace(s, pc);
}

void Pump(Session& s, const platform::Machine& pc) {
  if (!s.options.fast) {
    Pace(s, pc);
    return;
  }
  double now = emscripten_get_now();
  if (now - s.last_yield < kFastYieldMs) return;
  s.last_yield = now;
  PageYield();
}

bool WaitForKey(Session& s, platform::Machine& pc) {
  s.sound.Flush();
  if (!PageWaitKey()) return false;
  DeliverKeys(pc);
  return true;
}

platform::MachineHost MakeHooks(Session& s, platform::Machine& pc) {
  platform::MachineHost hooks;
  hooks.retrace_begin = [&s, &pc](const platform::Vga& vga) { OnRetrace(s, pc, vga); };
  hooks.pump = [&s, &pc] { Pump(s, pc); };
  hooks.wait_for_key = [&s, &pc] { return WaitForKey(s, pc); };
  return hooks;
}

}  // namespace

int RunWebShow(const WebOptions& options, std::vector<uint8_t> module) {
  Session s(options);
  auto machine = std::make_unique<platform::Machine>();  // virtual time
  platform::Machine& pc = *machine;
  if (!module.empty()) pc.files().Provide(driver::kModuleName, std::move(module));
  PageTakeKeys(ShowKeyNames().c_str());
  pc.console().SetOutput({[] { PageClearText(); }, [](std::string_view t) { PageWriteText(t.data(), t.size()); }});
  SoundTee tee(options.fast ? nullptr : &s.sound, options.fast ? &s.digest : nullptr);
  if (pc.gf1()) pc.gf1()->SetSink(&tee);
  pc.SetHost(MakeHooks(s, pc));
  auto demo = std::make_unique<driver::Demo>(pc, driver::DemoOptions{.music = options.music});
  s.demo = demo.get();
  int code = 0;
  std::string listing;
  try {
    code = demo->Run();
    listing = options.fast ? s.digest.Listing(*demo) : viewer::ShowDigest::TimelineLines(*demo);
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
