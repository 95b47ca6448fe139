// The player against a second opinion: libopenmpt's idea of when each row
// of a real module falls, how long the song lasts, and what it sounds like.
// By ProTracker's rules every module of the corpus is compared; by the
// show's, those that use only what the show's player does as the trackers
// do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <string>
#include <vector>

#include "apps/modplay/modplay_run.h"
#include "host/audio/audio_converter.h"
#include "modplay/player.h"
#include "modplay/song_clock.h"
#include "tests/modplay/support/sound_measure.h"

namespace modplay {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRate = 48000;
// The player's timer: 1,193,182 Hz / 1193 = 1000.15 interrupts a second. A
// tick of n interrupts is therefore 0.015 % shorter than n ms; the row
// timeline is compared in the timer's own time, in which a 50 Hz tick is
// 20 ms, as in libopenmpt.
constexpr double kTimerHz = 1193182.0 / 1193.0;
constexpr double kTimerScale = kTimerHz / 1000.0;
// Sound: the first 30 s of each song.
constexpr double kCompareSeconds = 30;
// Pass marks of the sound measure (see Calibration below).
constexpr double kChromaPass = 0.85;
constexpr double kLagPass = 0.020;

fs::path CorpusDir() {
  if (const char* d = std::getenv("ORB_CORPUS_DIR")) return d;
  if (const char* b = std::getenv("ORB_BUILD_DIR")) return fs::path(b) / "corpus";
  return {};
}

std::vector<fs::path> CorpusModules() {
  std::vector<fs::path> files;
  fs::path dir = CorpusDir();
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(dir, ec)) return files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".mod") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// A player on a machine of its own with the module loaded.
struct Loaded {
  Loaded(const fs::path& file, bool card, PlayerMode mode = PlayerMode::kShow)
      : pc({.gus_present = card, .folder = file.parent_path().string()}), p(pc) {
    p.Mode = mode;
    ModUnitInit(p);
    ModReset(p);
    ModLoad(p, file.filename().string());
  }
  platform::Machine pc;
  Player p;
};

// Why libopenmpt breaks to other rows than ProTracker in this module, or
// "": a module of NoiseTracker's commands only (no E command) is played by
// libopenmpt as NoiseTracker played it, every pattern break going to row 0.
// The player takes the break row as ProTracker does, and so does xmp.
std::string NoiseTrackerBreaks(const Module& m) {
  bool extended = false;
  std::string non_zero_break;
  for (uint16_t pos = 0; pos < m.SongLength; ++pos) {
    const uint8_t* pattern = m.PatternData + uint32_t{m.OrderTable[pos]} * 256u * m.ChannelCount;
    for (uint32_t k = 0; k < 256u * m.ChannelCount; k += 4) {
      uint8_t e = pattern[k + 2] & 0x0F, param = pattern[k + 3];
      if (e == 0xE && (param >> 4) != 0) extended = true;
      if (e == 0xD && param != 0 && non_zero_break.empty()) {
        char name[8];
        std::snprintf(name, sizeof name, "D%02X", param);
        non_zero_break = name;
      }
    }
  }
  if (extended || non_zero_break.empty()) return "";
  return "pattern break " + non_zero_break + " in a module without E commands (libopenmpt breaks to row 0 there)";
}

// Why the module is left out of the comparison, or "" when it is in: it
// must use only commands the player acts on as the trackers do.
std::string Screen(const Module& m) {
  for (uint16_t pos = 0; pos < m.SongLength; ++pos) {
    const uint8_t* pattern = m.PatternData + uint32_t{m.OrderTable[pos]} * 256u * m.ChannelCount;
    for (uint32_t k = 0; k < 256u * m.ChannelCount; k += 4) {
      uint8_t e = pattern[k + 2] & 0x0F, param = pattern[k + 3], x = param >> 4;
      char name[8];
      std::snprintf(name, sizeof name, "%X%02X", e, param);
      if (e == 7 || e == 8) return std::string("command ") + name;
      if (e == 0xE && (x == 6 || x == 0xE || x == 0xF || (x >= 3 && x <= 8))) return std::string("command ") + name;
      if (e == 0xF && param == 0) return "command F00 (the trackers stop there)";
      // The player's tick rate is floor(2P / 5) Hz, rounded down by design.
      if (e == 0xF && param >= 32 && (2 * param) % 5 != 0) return std::string("tempo ") + name + " (not a whole Hz)";
    }
  }
  return NoiseTrackerBreaks(m);
}

struct Row {
  int position, row;
  double time;  // seconds from the first row
  double tick;  // length of a tick at this row, seconds
};

std::vector<Row> OurRows(const fs::path& file, double* duration, PlayerMode mode = PlayerMode::kShow) {
  Loaded l(file, false, mode);
  SongClock clock(l.p, true);
  ModStart(l.p);
  while (!clock.Ended()) l.pc.Idle();
  *duration = static_cast<double>(clock.EndTime() - clock.FirstRowTime()) / platform::kPicosPerSecond;
  std::vector<Row> rows;
  for (const auto& r : clock.Rows())
    rows.push_back(
        {r.position, r.row, static_cast<double>(r.time - clock.FirstRowTime()) / platform::kPicosPerSecond, 0});
  ModStop(l.p);
  return rows;
}

std::unique_ptr<openmpt::module> OpenMpt(const fs::path& file) {
  std::ifstream f(file, std::ios::binary);
  auto mod = std::make_unique<openmpt::module>(f);
  mod->ctl_set_integer("dither", 0);
  return mod;
}

// libopenmpt's rows rendered at `rate` (in reads of 1 ms); *end: the
// instant the song ends in the render, where its first row is played again.
std::vector<Row> TheirRows(const fs::path& file, uint32_t rate = kRate, double* end = nullptr) {
  auto mod = OpenMpt(file);
  const double duration = mod->get_duration_seconds();
  std::vector<Row> rows;
  const size_t read = rate / 1000;
  std::vector<float> buf(2 * read);
  int64_t frames = 0;
  int last_order = -1, last_row = -1;
  if (end) *end = 0;
  for (;;) {
    size_t n = mod->read_interleaved_stereo(static_cast<int32_t>(rate), read, buf.data());
    if (n == 0) break;
    int o = mod->get_current_order(), r = mod->get_current_row();
    if (o != last_order || r != last_row) {
      // The row began within this read of 1 ms: take its middle.
      double t = (static_cast<double>(frames) + static_cast<double>(read) / 2) / rate;
      // The same end as ours: the row at the song's end is the first one
      // played again (libopenmpt shows the first row again while it fades
      // out after the end). Rows are ticks apart, far more than the 0.5 ms
      // of the read, or than the rounding of the duration below.
      if (t > duration - 0.005) {
        if (end) *end = t - rows.front().time;
        break;
      }
      rows.push_back({o, r, t, 2.5 / mod->get_current_tempo()});
      last_order = o;
      last_row = r;
    }
    frames += static_cast<int64_t>(n);
  }
  return rows;
}

TEST(Conformance, CorpusIsThere) {
  ASSERT_FALSE(CorpusModules().empty()) << "no modules in '" << CorpusDir().string()
                                        << "': run scripts/fetch-corpus.sh (it fills $ORB_CORPUS_DIR or "
                                           "$ORB_BUILD_DIR/corpus)";
}

TEST(Conformance, RowTimelineAndDuration) {
  int compared = 0;
  double worst_ticks = 0, worst_duration = 0;
  for (const auto& file : CorpusModules()) {
    SCOPED_TRACE(file.filename().string());
    std::string why;
    {
      Loaded l(file, false);
      ASSERT_TRUE(l.p.ModLoaded);
      why = Screen(l.p.module);
    }
    if (!why.empty()) {
      std::printf("  %-48s left out: %s\n", file.filename().c_str(), why.c_str());
      continue;
    }
    double rows_end = 0;
    auto rows = OurRows(file, &rows_end);
    // The duration as `modplay --info` tells it.
    apps::ModplayInfo info;
    std::string error;
    ASSERT_TRUE(apps::ReadModplayInfo(file.string(), &info, &error, false, PlayerMode::kShow)) << error;
    double ours = info.duration;
    EXPECT_DOUBLE_EQ(ours, rows_end);
    auto theirs = TheirRows(file);
    double their_duration = OpenMpt(file)->get_duration_seconds();
    ASSERT_EQ(rows.size(), theirs.size());
    double worst = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(rows[i].position, theirs[i].position) << "row " << i;
      ASSERT_EQ(rows[i].row, theirs[i].row) << "row " << i;
      double off = std::abs(rows[i].time * kTimerScale - (theirs[i].time - theirs[0].time)) / theirs[i].tick;
      EXPECT_LE(off, 1.0) << "position " << rows[i].position << " row " << rows[i].row;
      worst = std::max(worst, off);
    }
    double rel = std::abs(ours - their_duration) / their_duration;
    EXPECT_LE(rel, 0.005) << "duration " << ours << " s against " << their_duration << " s";
    std::printf("  %-48s %5zu rows, worst %.2f tick, duration %.3f s / %.3f s (%+.3f %%)\n", file.filename().c_str(),
                rows.size(), worst, ours, their_duration, 100 * (ours - their_duration) / their_duration);
    worst_ticks = std::max(worst_ticks, worst);
    worst_duration = std::max(worst_duration, rel);
    ++compared;
  }
  std::printf("  %d modules compared; worst row deviation %.2f tick, worst duration deviation %.3f %%\n", compared,
              worst_ticks, 100 * worst_duration);
  EXPECT_GT(compared, 0);
}

// libopenmpt plays a tick in whole frames of its output: at 48 kHz a tick
// of 130 BPM (923.08 frames) is 923, 0.008 % short, 1.6 ticks over the 391 s
// of bugsquish-adventures. The exact timeline is libopenmpt's at 52 kHz,
// where the tempos of the corpus (125 and 130 BPM) are whole frames.
constexpr uint32_t kWholeTickRate = 52000;

// By ProTracker's rules: every module, each row within one tick of
// libopenmpt's, in seconds (the exact tempo needs no timer scale), and the
// song's duration too.
TEST(Conformance, ProTrackerRowTimelineAndDuration) {
  int compared = 0;
  double worst_ticks = 0, worst_duration_ticks = 0;
  for (const auto& file : CorpusModules()) {
    SCOPED_TRACE(file.filename().string());
    std::string noise_tracker;
    {
      Loaded l(file, false);
      noise_tracker = NoiseTrackerBreaks(l.p.module);
    }
    double rows_end = 0;
    auto rows = OurRows(file, &rows_end, PlayerMode::kProTracker);
    apps::ModplayInfo info;
    std::string error;
    ASSERT_TRUE(apps::ReadModplayInfo(file.string(), &info, &error, false, PlayerMode::kProTracker)) << error;
    EXPECT_DOUBLE_EQ(info.duration, rows_end);
    double their_duration = 0;
    auto theirs = TheirRows(file, kWholeTickRate, &their_duration);
    ASSERT_FALSE(theirs.empty());
    double worst = 0;
    if (!noise_tracker.empty()) {
      std::printf("  %-48s rows left out: %s\n", file.filename().c_str(), noise_tracker.c_str());
    } else {
      ASSERT_EQ(rows.size(), theirs.size());
    }
    for (size_t i = 0; noise_tracker.empty() && i < rows.size(); ++i) {
      ASSERT_EQ(rows[i].position, theirs[i].position) << "row " << i;
      ASSERT_EQ(rows[i].row, theirs[i].row) << "row " << i;
      double off = std::abs(rows[i].time - (theirs[i].time - theirs[0].time)) / theirs[i].tick;
      EXPECT_LE(off, 1.0) << "position " << rows[i].position << " row " << rows[i].row;
      worst = std::max(worst, off);
    }
    // The tick at the song's end: the last row's.
    const double end_tick = theirs.back().tick;
    const double duration_ticks = std::abs(info.duration - their_duration) / end_tick;
    EXPECT_LE(duration_ticks, 1.0) << "duration " << info.duration << " s against " << their_duration << " s";
    std::printf(
        "  %-48s %5zu rows, worst %.2f tick, duration %.3f s / %.3f s (%.2f tick; get_duration_seconds %.3f s)\n",
        file.filename().c_str(), rows.size(), worst, info.duration, their_duration, duration_ticks,
        OpenMpt(file)->get_duration_seconds());
    worst_ticks = std::max(worst_ticks, worst);
    worst_duration_ticks = std::max(worst_duration_ticks, duration_ticks);
    ++compared;
  }
  std::printf("  %d modules compared; worst row deviation %.2f tick, worst duration deviation %.2f tick\n", compared,
              worst_ticks, worst_duration_ticks);
  EXPECT_GT(compared, 0);
}

// Mono renders at kRate of the first `seconds` of the song.

std::vector<float> OurRender(const fs::path& file, double seconds, PlayerMode mode = PlayerMode::kShow) {
  Loaded l(file, true, mode);
  std::vector<float> mono;
  host::AudioConverter converter(kRate, [&](const int16_t* s, size_t frames) {
    for (size_t i = 0; i < frames; ++i) mono.push_back((s[2 * i] + s[2 * i + 1]) / 65536.0f);
  });
  l.pc.gf1()->SetSink(&converter);
  SongClock clock(l.p);
  platform::Time start = l.pc.Now();
  ModStart(l.p);
  // The first row is heard at the voice phase, five interrupts after its
  // tick; the render is taken from there.
  while (!clock.Started()) l.pc.Idle();
  platform::Time heard = clock.FirstRowTime() + platform::TickTime(0, 5 * kPlayerTimerDivisor, platform::kPitHz);
  l.pc.WaitUntil(heard + static_cast<platform::Time>(seconds * platform::kPicosPerSecond) +
                 platform::kPicosPerSecond / 10);
  converter.Flush();
  size_t skip = static_cast<size_t>(static_cast<double>(heard - start) / platform::kPicosPerSecond * kRate);
  mono.erase(mono.begin(), mono.begin() + std::min(skip, mono.size()));
  mono.resize(static_cast<size_t>(seconds * kRate));
  return mono;
}

std::vector<float> TheirRender(const fs::path& file, double seconds, int interpolation = 0, double pitch = 1) {
  auto mod = OpenMpt(file);
  if (interpolation) mod->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, interpolation);
  if (pitch != 1) mod->ctl_set_floatingpoint("play.pitch_factor", pitch);
  std::vector<float> stereo(static_cast<size_t>(seconds * kRate) * 2, 0.0f);
  mod->read_interleaved_stereo(kRate, stereo.size() / 2, stereo.data());
  std::vector<float> mono(stereo.size() / 2);
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
  return mono;
}

struct Likeness {
  double chroma;
  double lag;
  bool Passes() const { return chroma >= kChromaPass && std::abs(lag) <= kLagPass; }
};

Likeness Compare(const testing::SoundFeatures& reference, const std::vector<float>& other) {
  testing::SoundFeatures f = testing::Features(other, kRate);
  return {testing::ChromaSimilarity(reference, f), testing::OnsetLag(reference, f, 0.25)};
}

std::vector<float> Delayed(const std::vector<float>& v, double seconds) {
  std::vector<float> out(static_cast<size_t>(seconds * kRate), 0.0f);
  out.insert(out.end(), v.begin(), v.end() - static_cast<long>(out.size()));
  return out;
}

// The measure: the chroma of 100 ms windows must correlate by at least
// kChromaPass on average, and the onset envelopes must line up within
// kLagPass. Calibrated on every module: libopenmpt against itself with
// linear instead of windowed-sinc interpolation passes; a semitone higher,
// or 100 ms later, fails.
TEST(Conformance, SoundsLikeLibopenmpt) {
  int compared = 0;
  for (const auto& file : CorpusModules()) {
    SCOPED_TRACE(file.filename().string());
    std::string why;
    double duration = 0;
    {
      Loaded l(file, false);
      why = Screen(l.p.module);
    }
    if (!why.empty()) continue;
    duration = OpenMpt(file)->get_duration_seconds();
    double seconds = std::min(kCompareSeconds, duration);
    auto render = TheirRender(file, seconds);
    testing::SoundFeatures reference = testing::Features(render, kRate);
    Likeness linear = Compare(reference, TheirRender(file, seconds, 2));
    Likeness semitone = Compare(reference, TheirRender(file, seconds, 0, std::pow(2.0, 1.0 / 12)));
    Likeness late = Compare(reference, Delayed(render, 0.1));
    Likeness ours = Compare(reference, OurRender(file, seconds));
    EXPECT_TRUE(linear.Passes()) << "chroma " << linear.chroma << " lag " << linear.lag;
    EXPECT_FALSE(semitone.Passes()) << "chroma " << semitone.chroma << " lag " << semitone.lag;
    EXPECT_FALSE(late.Passes()) << "chroma " << late.chroma << " lag " << late.lag;
    EXPECT_TRUE(ours.Passes()) << "chroma " << ours.chroma << " lag " << ours.lag;
    std::printf("  %-48s ours %.3f %+.3f s | linear %.3f %+.3f | semitone %.3f | 100 ms %.3f %+.3f\n",
                file.filename().c_str(), ours.chroma, ours.lag, linear.chroma, linear.lag, semitone.chroma, late.chroma,
                late.lag);
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

// By ProTracker's rules every module passes the measure, and the modules
// the show's rules play as the trackers do sound at least as much like
// libopenmpt as they do by the show's rules (within the measure's noise).
TEST(Conformance, ProTrackerSoundsLikeLibopenmptAsMuchAsTheShowsRules) {
  constexpr double kNoise = 0.005;
  int compared = 0;
  for (const auto& file : CorpusModules()) {
    SCOPED_TRACE(file.filename().string());
    bool show_comparable = false;
    {
      Loaded l(file, false);
      show_comparable = Screen(l.p.module).empty();
    }
    double seconds = std::min(kCompareSeconds, OpenMpt(file)->get_duration_seconds());
    testing::SoundFeatures reference = testing::Features(TheirRender(file, seconds), kRate);
    Likeness ours = Compare(reference, OurRender(file, seconds, PlayerMode::kProTracker));
    EXPECT_TRUE(ours.Passes()) << "chroma " << ours.chroma << " lag " << ours.lag;
    std::printf("  %-48s protracker %.3f %+.3f s", file.filename().c_str(), ours.chroma, ours.lag);
    if (show_comparable) {
      Likeness show = Compare(reference, OurRender(file, seconds, PlayerMode::kShow));
      EXPECT_GE(ours.chroma, show.chroma - kNoise);
      std::printf(" | show %.3f %+.3f s", show.chroma, show.lag);
    }
    std::printf("\n");
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace modplay
