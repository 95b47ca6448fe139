// The run of a show as the front ends drive it: where it begins to be seen,
// going back to the start or to a retrace, and the sound's route.
#include "viewer/show_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "tests/support/fnv1a.h"

namespace {

// Keeps a digest of each frame seen; from a hook, acts once at `act_at` and stops the run after `last`.
class Recorder : public viewer::FrontEnd {
 public:
  viewer::ShowRun* run = nullptr;
  int64_t last = 0;
  int64_t act_at = -1;
  std::function<void(viewer::ShowRun&)> act;
  std::map<int64_t, uint64_t> frames;
  int begun = 0;
  int remade = 0;

  void Frame(int64_t frame) override {
    if (frame == act_at && act) {
      act_at = -1;
      act(*run);
    }
    if (frames.empty()) part_at_first_frame = part_;
    orbtest::Fnv1a d;
    d.Mix(run->Picture().Rgb(), viewer::kPicturePixels * 3);
    frames[frame] = d.value;
    if (frame >= last) throw platform::Shutdown("enough");
  }
  void Begun() override { ++begun; }
  void PartBegins(const char* part) override { part_ = part ? part : ""; }
  // The answer to the music question, typed when it is asked.
  bool WaitForKey() override {
    if (!answer) return false;
    ++asked;
    run->Machine().keyboard().Push({static_cast<uint8_t>(*answer), 0});
    return true;
  }
  std::optional<char> answer;
  int asked = 0;
  void Remade(platform::Machine&) override { ++remade; }
  std::string part_at_first_frame;

 private:
  std::string part_;
};

std::map<int64_t, uint64_t> Watch(Recorder& front, viewer::ShowSetup setup) {
  if (!front.answer) setup.music = false;
  viewer::ShowRun run(setup, front);
  front.run = &run;
  EXPECT_THROW(run.Run(), platform::Shutdown);
  return front.frames;
}

std::map<int64_t, uint64_t> From(const std::map<int64_t, uint64_t>& frames, int64_t first) {
  return {frames.lower_bound(first), frames.end()};
}

// Going to a retrace from a hook sees what a run started there sees, frame
// for frame; so does going back to the start.
TEST(ShowRun, SeekingAndRestartingSeeWhatAStartedRunSees) {
  constexpr int64_t kTo = 400, kLast = 410;
  Recorder started;
  started.last = kLast;
  auto expected = Watch(started, {.start = viewer::StartAt{.retrace = kTo}});
  ASSERT_EQ(expected.size(), static_cast<size_t>(kLast - kTo + 1));
  EXPECT_EQ(started.begun, 1);

  Recorder seeking;
  seeking.last = kLast;
  seeking.act_at = 120;
  seeking.act = [](viewer::ShowRun& r) { r.SeekTo(kTo); };
  auto sought = Watch(seeking, {});
  EXPECT_EQ(seeking.remade, 1);
  EXPECT_EQ(From(sought, kTo), expected);
  EXPECT_EQ(sought.count(kTo - 1), 0u) << "the frames before the retrace sought are not seen";

  Recorder whole;
  whole.last = 150;
  auto first_run = Watch(whole, {});
  Recorder restarting;
  restarting.last = 150;
  restarting.act_at = 100;
  restarting.act = [](viewer::ShowRun& r) { r.Restart(); };
  EXPECT_EQ(Watch(restarting, {}), first_run);
  EXPECT_EQ(restarting.remade, 1);
}

// A part's name starts the run at the part's first retrace, as the
// timeline has it.
TEST(ShowRun, APartStartsAtItsFirstRetrace) {
  Recorder front;  // stops at the first frame seen
  viewer::ShowRun run({.music = false, .start = viewer::StartAt{.part = "PlasmaPart"}}, front);
  front.run = &run;
  EXPECT_FALSE(run.Begun());
  EXPECT_THROW(run.Run(), platform::Shutdown);
  ASSERT_EQ(front.frames.size(), 1u);
  ASSERT_TRUE(run.StartRetrace().has_value());
  EXPECT_EQ(front.frames.begin()->first, *run.StartRetrace());
  EXPECT_EQ(front.part_at_first_frame, "PlasmaPart");
}

// Going to a part from a hook sees what a run started at that part sees;
// the question answered once is not asked again, and the answer holds.
TEST(ShowRun, SeekingToAPartSeesWhatARunStartedThereSees) {
  Recorder started;
  started.last = 840;  // the scroll-in begins at 818
  auto expected = Watch(started, {.start = viewer::StartAt{.part = "ScrollInPart"}});
  ASSERT_FALSE(expected.empty());

  Recorder seeking;
  seeking.answer = 'n';
  seeking.last = started.last;
  seeking.act_at = 60;
  seeking.act = [](viewer::ShowRun& r) { r.SeekToPart("ScrollInPart"); };
  auto sought = Watch(seeking, {});
  EXPECT_EQ(seeking.asked, 1) << "the question is asked once";
  EXPECT_EQ(seeking.remade, 1);
  EXPECT_EQ(From(sought, expected.begin()->first), expected);
  EXPECT_EQ(seeking.part_at_first_frame, "TitleZoomPart");
  EXPECT_EQ(sought.count(expected.begin()->first - 1), 0u) << "the frames before the part are not seen";
}

// Each output takes the card's sound behind its own gate: those held until
// the run begins get nothing of the lead-in, and a run sent back to a
// retrace holds them again until it is reached.
TEST(SoundRoute, GatesHoldTheLeadInOnly) {
  struct Count : platform::AudioSink {
    uint64_t frames = 0;
    void Frames(const float*, size_t n, uint32_t) override { frames += n; }
  } always, begun;
  viewer::SoundRoute route;
  route.Add(&always, viewer::SoundGate::kAlways);
  route.Add(&begun, viewer::SoundGate::kOnceBegun);
  route.Add(nullptr);  // an absent output is no output
  const float frame[8] = {};
  route.Frames(frame, 4, 30870);
  route.Begin();
  route.Frames(frame, 3, 30870);
  route.Hold();
  route.Frames(frame, 2, 30870);
  EXPECT_EQ(always.frames, 9u);
  EXPECT_EQ(begun.frames, 3u);

  viewer::PcmRoute converted;
  bool open = false;
  int to_gated = 0, to_all = 0;
  converted.Add([&](const int16_t*, size_t n) { to_gated += static_cast<int>(n); }, [&] { return open; });
  converted.Add([&](const int16_t*, size_t n) { to_all += static_cast<int>(n); });
  const int16_t pcm[8] = {};
  converted.Frames(pcm, 2);
  open = true;  // asked again for each block
  converted.Frames(pcm, 3);
  EXPECT_EQ(to_gated, 3);
  EXPECT_EQ(to_all, 5);
}

}  // namespace
