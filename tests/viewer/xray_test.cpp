// The x-ray panel against the machine it shows: its pictures at retraces of
// the 3D part, the plasma and the greetings; its voice rows against the
// card's registers read back through the ports; the show, frame for frame
// and sample for sample, the same with the panel drawn at every retrace;
// drawing only what changed giving the panel a fresh one draws; and the
// show beside the panel at 16:9, composed whole or only where it changed.
#include "viewer/xray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver/demo.h"
#include "platform/errors.h"
#include "screen/screen.h"
#include "tests/support/fnv1a.h"
#include "viewer/show_digest.h"
#include "viewer/show_run.h"

namespace {

// Retraces of the 3D part, the plasma and the greetings.
constexpr std::array<int64_t, 3> kLooks = {1500, 2450, 3000};

uint64_t Digest(const uint8_t* bytes, size_t n) {
  orbtest::Fnv1a d;
  d.Mix(bytes, n);
  return d.value;
}

uint64_t PanelDigest(const viewer::XrayPanel& panel) {
  return Digest(panel.Rgba(), static_cast<size_t>(viewer::kXrayWidth) * viewer::kXrayHeight * 4);
}

// A voice's registers as a DOS program reads them back: register 80h + n
// through the select and data ports. The selects are put back after.
platform::Gf1VoiceRegisters ReadThroughPorts(platform::Machine& pc, int voice) {
  const uint16_t base = pc.gf1()->Base();
  const auto port = [&](uint16_t offset) { return static_cast<uint16_t>(base + offset); };
  const uint8_t saved_voice = pc.In8(port(platform::gf1port::kVoiceSelect));
  const uint8_t saved_register = pc.In8(port(platform::gf1port::kRegisterSelect));
  const auto word = [&](uint8_t reg) {
    pc.Out8(port(platform::gf1port::kRegisterSelect), static_cast<uint8_t>(platform::gf1reg::kReadVoice + reg));
    return pc.In16(port(platform::gf1port::kDataLow));
  };
  const auto byte = [&](uint8_t reg) {
    pc.Out8(port(platform::gf1port::kRegisterSelect), static_cast<uint8_t>(platform::gf1reg::kReadVoice + reg));
    return pc.In8(port(platform::gf1port::kDataHigh));
  };
  const auto address = [&](uint8_t high, uint8_t low) {
    return static_cast<uint32_t>((word(high) & 0x1FFFu) << 16 | word(low));
  };
  pc.Out8(port(platform::gf1port::kVoiceSelect), static_cast<uint8_t>(voice));
  namespace reg = platform::gf1reg;
  platform::Gf1VoiceRegisters r;
  r.control = byte(reg::kVoiceControl);
  r.frequency = word(reg::kFrequency);
  r.loop_start = address(reg::kLoopStartHigh, reg::kLoopStartLow);
  r.end = address(reg::kEndHigh, reg::kEndLow);
  r.position = address(reg::kAddressHigh, reg::kAddressLow);
  r.volume = static_cast<uint16_t>(word(reg::kVolume) >> 4);
  r.pan = byte(reg::kPan);
  r.ramp_control = byte(reg::kRampControl);
  r.ramp_rate = byte(reg::kRampRate);
  r.ramp_start = byte(reg::kRampStart);
  r.ramp_end = byte(reg::kRampEnd);
  pc.Out8(port(platform::gf1port::kVoiceSelect), saved_voice);
  pc.Out8(port(platform::gf1port::kRegisterSelect), saved_register);
  return r;
}

// Runs the whole show with music; with `xray`, the panel is read and drawn
// at every retrace. At the looks, `look` is told.
class Watcher : public viewer::FrontEnd {
 public:
  explicit Watcher(bool xray) : xray_(xray) {}
  std::function<void(viewer::ShowRun&, const viewer::XrayState&, const viewer::XrayPanel&)> look;
  // With `xray`, at every retrace once the panel is drawn.
  std::function<void(viewer::ShowRun&, const viewer::XrayPanel&)> each;
  viewer::ShowDigest digest;
  std::string listing;
  // The retraces `look` is told at.
  std::vector<int64_t> looks{kLooks.begin(), kLooks.end()};

  void Run() {
    viewer::ShowRun run({.music = true}, *this);
    run_ = &run;
    run.Sound().Add(&digest, viewer::SoundGate::kAlways);
    EXPECT_EQ(run.Run(), 0);
    listing = digest.Listing(run.Demo());
  }
  void Frame(int64_t frame) override {
    const bool looked = std::find(looks.begin(), looks.end(), frame) != looks.end();
    if (xray_ || (looked && look)) {
      const viewer::XrayState state = viewer::ReadXray(*run_);
      panel_.Draw(state);
      if (xray_ && each) each(*run_, panel_);
      if (looked && look) look(*run_, state, panel_);
    }
    digest.Frame(run_->Picture(), frame);
  }
  bool WaitForKey() override { return false; }

 private:
  bool xray_;
  viewer::ShowRun* run_ = nullptr;
  viewer::XrayPanel panel_;
};

class Xray : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(driver::kModuleName)) << driver::kModuleName << " is not in this folder";
  }
};

// The panel at the looks, drawn at every retrace before them. A change of
// the panel's drawing on purpose prints the new table to paste in.
TEST_F(Xray, PanelsAtTheLooksAreTheGoldenOnes) {
  const std::map<int64_t, uint64_t> want = {
      {1500, 0x0973ba396072d646ull},
      {2450, 0x9ed35a75b2e5b8fcull},
      {3000, 0xa560bcf9d60b2dabull},
  };
  std::map<int64_t, uint64_t> got;
  std::map<int64_t, std::string> parts;
  Watcher w(true);
  w.look = [&](viewer::ShowRun&, const viewer::XrayState& s, const viewer::XrayPanel& panel) {
    got[s.retrace] = PanelDigest(panel);
    parts[s.retrace] = s.part;
  };
  w.Run();
  EXPECT_EQ(parts,
            (std::map<int64_t, std::string>{{1500, "ObjectShowPart"}, {2450, "PlasmaPart"}, {3000, "GreetingsPart"}}));
  EXPECT_EQ(got, want);
  if (got != want) {
    std::string table;
    for (const auto& [retrace, d] : got) {
      char line[64];
      std::snprintf(line, sizeof line, "      {%lld, 0x%016llxull},\n", static_cast<long long>(retrace),
                    static_cast<unsigned long long>(d));
      table += line;
    }
    ADD_FAILURE() << "the panels of this run:\n" << table;
  }
}

// What the panel shows of each voice is what the card's registers read
// back, and what it shows of the song is where the player is.
TEST_F(Xray, VoiceRowsAreTheCardsRegisters) {
  int looks = 0;
  Watcher w(false);
  w.look = [&](viewer::ShowRun& run, const viewer::XrayState& s, const viewer::XrayPanel&) {
    ++looks;
    const modplay::Player& player = run.Demo().player;
    ASSERT_TRUE(s.card && s.music);
    ASSERT_EQ(s.voices.size(), player.module.ChannelCount);
    EXPECT_EQ(s.output_rate, run.Machine().gf1()->OutputRate());
    int playing = 0;
    for (const viewer::XrayVoice& v : s.voices) {
      SCOPED_TRACE("retrace " + std::to_string(s.retrace) + ", voice " + std::to_string(v.voice));
      EXPECT_EQ(v.registers, ReadThroughPorts(run.Machine(), v.voice));
      const bool runs = !(v.registers.control & (platform::voicectl::kStopped | platform::voicectl::kStop));
      if (!runs) continue;
      ++playing;
      // A voice that plays is in the sample its channel last took.
      EXPECT_EQ(v.sample, player.playback.Channels[static_cast<size_t>(v.voice)].Sample);
      EXPECT_FALSE(v.name.empty());
    }
    EXPECT_GT(playing, 0);
    EXPECT_EQ(s.speed, player.playback.Speed);
    EXPECT_EQ(s.order_position + 1, player.playback.OrderPosition);
    EXPECT_EQ(s.pattern, player.module.OrderTable[s.order_position]);
  };
  w.Run();
  EXPECT_EQ(looks, static_cast<int>(kLooks.size()));
}

// The panel drawn at every retrace changes no frame and no sample: the
// digest listing is the one of a run without it.
TEST_F(Xray, TheShowIsTheSameWithThePanel) {
  Watcher plain(false), xray(true);
  plain.Run();
  xray.Run();
  EXPECT_FALSE(plain.listing.empty());
  EXPECT_EQ(xray.listing, plain.listing);
}

// Drawing only the sections that changed leaves the panel a fresh panel
// draws from the same state; a state drawn again redraws nothing.
TEST_F(Xray, DrawingWhatChangedEqualsDrawingAll) {
  int looks = 0;
  Watcher w(true);
  w.look = [&](viewer::ShowRun&, const viewer::XrayState& s, const viewer::XrayPanel& panel) {
    ++looks;
    viewer::XrayPanel fresh;
    EXPECT_TRUE(fresh.Draw(s));
    EXPECT_EQ(PanelDigest(fresh), PanelDigest(panel)) << "retrace " << s.retrace;
    EXPECT_FALSE(fresh.Draw(s));
    EXPECT_EQ(fresh.Redrawn(), 0u);
  };
  w.Run();
  EXPECT_EQ(looks, static_cast<int>(kLooks.size()));
}

// Composing at every retrace only what changed (the show's rows, the
// panel's sections redrawn) leaves the picture that composing all of it
// makes: with the panel at whole pixels, and scaled down. Composed over the
// 50 retraces up to each look.
TEST_F(Xray, ComposingWhatChangedEqualsComposingAll) {
  const std::array<std::pair<int, int>, 3> sizes = {{{960, 540}, {1920, 1080}, {800, 450}}};
  std::vector<std::unique_ptr<viewer::BesideComposer>> composers(sizes.size());
  std::vector<const uint8_t*> composed(sizes.size());
  Watcher w(true);
  w.each = [&](viewer::ShowRun& run, const viewer::XrayPanel& panel) {
    const int64_t frame = run.FramesSeen() - 1;
    const auto near =
        std::find_if(kLooks.begin(), kLooks.end(), [&](int64_t l) { return frame >= l - 50 && frame <= l; });
    if (near == kLooks.end()) return;
    for (size_t i = 0; i < sizes.size(); ++i) {
      if (frame == *near - 50) composers[i] = std::make_unique<viewer::BesideComposer>(sizes[i].first, sizes[i].second);
      composed[i] = composers[i]->Compose(run.Picture(), panel);
    }
  };
  int looks = 0;
  w.look = [&](viewer::ShowRun& run, const viewer::XrayState& s, const viewer::XrayPanel& panel) {
    ++looks;
    for (size_t i = 0; i < sizes.size(); ++i) {
      const auto [width, height] = sizes[i];
      std::vector<uint8_t> fresh(static_cast<size_t>(width) * height * 3);
      viewer::ComposeBeside(run.Picture(), panel, width, height, fresh.data());
      EXPECT_EQ(Digest(composed[i], fresh.size()), Digest(fresh.data(), fresh.size()))
          << "retrace " << s.retrace << ", " << width << "x" << height;
    }
  };
  w.Run();
  EXPECT_EQ(looks, static_cast<int>(kLooks.size()));
}

TEST(XrayNoteName, NotesAsTrackersWriteThem) {
  const struct {
    uint16_t period;
    const char* name;
  } cases[] = {
      {0, "---"},   {856, "C-1"}, {453, "B-1"}, {428, "C-2"},  {360, "D#2"}, {226, "B-2"},
      {214, "C-3"}, {113, "B-3"}, {850, "C-1"}, {1000, "???"}, {50, "???"},
  };
  for (const auto& c : cases) EXPECT_EQ(viewer::XrayNoteName(c.period), c.name) << c.period;
}

// A copy of the panel that takes only the rectangles each Draw names is
// the panel at every retrace of the show: no section draws outside its
// rectangle. A Draw that changed a pixel names a rectangle, one that
// changed none names none.
TEST_F(Xray, TheRedrawnRectanglesHoldEveryPixelDrawn) {
  constexpr size_t kBytes = size_t{viewer::kXrayWidth} * viewer::kXrayHeight * 4;
  std::vector<uint8_t> copy(kBytes), before(kBytes);
  int frames = 0, mismatched = 0, untold = 0;
  uint64_t serial = 0;
  Watcher w(true);
  w.each = [&](viewer::ShowRun&, const viewer::XrayPanel& panel) {
    ++frames;
    const bool changed = std::memcmp(before.data(), panel.Rgba(), kBytes) != 0;
    if (changed && panel.RedrawnRects().empty()) ++untold;
    EXPECT_EQ(panel.RedrawnRects().empty(), panel.Serial() == serial);
    serial = panel.Serial();
    for (const viewer::XrayRect& r : panel.RedrawnRects()) {
      ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= viewer::kXrayWidth &&
                  r.y + r.h <= viewer::kXrayHeight);
      for (int y = r.y; y < r.y + r.h; ++y) {
        const size_t at = (static_cast<size_t>(y) * viewer::kXrayWidth + static_cast<size_t>(r.x)) * 4;
        std::memcpy(&copy[at], panel.Rgba() + at, static_cast<size_t>(r.w) * 4);
      }
    }
    if (std::memcmp(copy.data(), panel.Rgba(), kBytes) != 0) {
      ++mismatched;
      std::memcpy(copy.data(), panel.Rgba(), kBytes);
    }
    std::memcpy(before.data(), panel.Rgba(), kBytes);
  };
  w.Run();
  EXPECT_GT(frames, 5000);
  EXPECT_EQ(mismatched, 0);
  EXPECT_EQ(untold, 0);
}

// The pages the show freed before the lens are none, though a block of the
// heap may lie where one of them was (whether one does is the host
// allocator's say, which the panel must not show; here a block is put
// there): the panel of a retrace is the same on every host.
TEST_F(Xray, PagesTheShowFreedAreNone) {
  std::map<int64_t, std::vector<bool>> present;
  Watcher w(false);
  w.looks = {4300, 4399, 4400};
  w.look = [&](viewer::ShowRun& run, const viewer::XrayState& s, const viewer::XrayPanel&) {
    for (const viewer::XrayPage& page : s.pages) present[s.retrace].push_back(page.present);
    if (s.retrace == 4399) {
      // The show's state, changed by the test alone: no front end does.
      auto& show = const_cast<driver::Demo&>(run.Demo());
      show.screen.PageTable[1] = run.Machine().heap().Allocate(screen::kPageBytes, "the page's old place");
    }
  };
  w.Run();
  const std::vector<bool> none = {false, false, false};
  EXPECT_EQ(present, (std::map<int64_t, std::vector<bool>>{{4300, {true, true, false}}, {4399, none}, {4400, none}}));
}

// The show fills the height at 4:3 on the left; the panel is beside it at
// the largest whole scale that fits, centred.
TEST(XrayCompose, TheShowAndThePanelSideBySide) {
  // A picture of one colour, and the panel of a state with no card.
  std::vector<uint8_t> memory(viewer::kPicturePixels, 7);
  std::array<uint8_t, viewer::kDacBytes> dac{};
  dac[7 * 3] = 63;
  dac[7 * 3 + 1] = 32;
  viewer::Picture picture;
  picture.Take(memory.data(), dac);
  viewer::XrayPanel panel;
  viewer::XrayState state;
  state.dac = dac;
  panel.Draw(state);

  const struct {
    int width, height, show_width, scale, panel_x, panel_y;
  } sizes[] = {
      {1920, 1080, 1440, 2, 1440, 0},
      {2560, 1440, 1920, 2, 1920 + 80, 180},
      {1280, 720, 960, 1, 960 + 40, 90},
  };
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    std::vector<uint8_t> rgb(static_cast<size_t>(size.width) * size.height * 3);
    viewer::ComposeBeside(picture, panel, size.width, size.height, rgb.data());
    const auto at = [&](int x, int y) { return &rgb[(static_cast<size_t>(y) * size.width + x) * 3]; };
    for (int y = 0; y < size.height; y += 7)
      for (int x = 0; x < size.show_width; x += 5) {
        ASSERT_EQ(at(x, y)[0], 255);
        ASSERT_EQ(at(x, y)[1], viewer::DacTo8Bit(32));
        ASSERT_EQ(at(x, y)[2], 0);
      }
    for (int y = 0; y < viewer::kXrayHeight * size.scale; ++y)
      for (int x = 0; x < viewer::kXrayWidth * size.scale; ++x) {
        const uint8_t* want =
            panel.Rgba() + (static_cast<size_t>(y / size.scale) * viewer::kXrayWidth + x / size.scale) * 4;
        const uint8_t* got = at(size.panel_x + x, size.panel_y + y);
        ASSERT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2]) << x << "," << y;
      }
    // Black around the panel.
    if (size.panel_y > 0) {
      EXPECT_EQ(at(size.panel_x, 0)[0] | at(size.panel_x, 0)[1] | at(size.panel_x, 0)[2], 0);
    }
  }
}

}  // namespace
