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
#include "tests/support/song_builder.h"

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

// Single commands by ProTracker's rules against libopenmpt, tick by tick,
// in small modules of one square wave: channel 0 plays a note (period 214,
// volume 64) on row 1, the measure's reference, and the command under test
// from row 2 on. Tempo 32 gives ticks of 3750 frames at kRate, long enough
// to time the wave's zero crossings to a tenth of a period step.
constexpr size_t kSlowTick = 3750;

struct TickSound {
  double period;  // 0: silent
  double volume;  // 0..64
};

// Per tick from the first sound on: the period, from the wave's frequency
// against that of tick 1 (period 214), and the volume, from the RMS at the
// tick's end (after any volume ramp) against that of tick 1 (volume 64), as
// `volume_of` reads that ratio.
template <typename VolumeOf>
std::vector<TickSound> TicksOf(const std::vector<float>& v, size_t ticks, VolumeOf volume_of) {
  size_t onset = 0;
  while (onset < v.size() && std::abs(v[onset]) < 0.01f) ++onset;
  auto measure = [&](size_t k) {
    const size_t a = onset + k * kSlowTick + 300, b = onset + (k + 1) * kSlowTick - 300;
    double sum = 0;
    for (size_t i = b - 1200; i < b; ++i) sum += double{v[i]} * v[i];
    std::vector<double> crossings;
    for (size_t i = a; i + 1 < b; ++i)
      if ((v[i] < 0) != (v[i + 1] < 0)) crossings.push_back(static_cast<double>(i) + v[i] / (v[i] - v[i + 1]));
    double hz = crossings.size() > 4
                    ? (static_cast<double>(crossings.size()) - 1) / 2 / ((crossings.back() - crossings.front()) / kRate)
                    : 0;
    return std::make_pair(hz, std::sqrt(sum / 1200));
  };
  auto [ref_hz, ref_rms] = measure(1);
  std::vector<TickSound> out;
  for (size_t k = 0; k < ticks; ++k) {
    auto [hz, rms] = measure(k);
    double volume = volume_of(rms / ref_rms);
    out.push_back({hz > 0 && volume > 1 ? 214 * ref_hz / hz : 0, volume});
  }
  return out;
}

struct CommandCase {
  const char* name;
  std::vector<std::pair<uint16_t, std::pair<uint16_t, testing::Cell>>> cells;  // row, channel, cell
  size_t ticks;                                                                // from row 1 on
};

TEST(Conformance, ProTrackerCommandsTickByTickAsLibopenmpt) {
  using testing::Cell;
  // Sample 1: a looping square of 32 bytes. Sample 2: 1536 bytes of silence,
  // then the square, looping: a note that starts at the sample's start is
  // silent for more than a tick.
  std::vector<uint8_t> square;
  for (int k = 0; k < 32; ++k) square.push_back(k < 16 ? 100 : 156);
  const CommandCase cases[] = {
      {"Vibrato", {{2, {0, {0, 0, 0x4, 0x48}}}}, 19},
      {"VibratoVolumeSlideUpWins",
       {{2, {0, {0, 0, 0xC, 0x20}}}, {3, {0, {0, 0, 0x4, 0x48}}}, {4, {0, {0, 0, 0x6, 0x13}}}},
       31},
      {"TonePortaVolumeSlideUpWins",
       {{2, {0, {0, 0, 0xC, 0x20}}}, {3, {0, {0, 190, 0x3, 0x02}}}, {4, {0, {0, 0, 0x5, 0x13}}}},
       25},
      {"NoteCutThenVolume", {{2, {0, {0, 0, 0xE, 0xC2}}}, {3, {0, {0, 0, 0xC, 0x30}}}}, 19},
      {"NoteCutAtOnce", {{2, {0, {0, 0, 0xE, 0xC0}}}}, 13},
      {"NoteDelayZero", {{2, {0, {1, 254, 0xE, 0xD0}}}}, 13},
      {"SampleOffsetRepeated", {{2, {0, {2, 214, 0x9, 0x06}}}, {3, {0, {2, 214, 0x9, 0x00}}}}, 19},
      {"ArpeggioThenOwnPeriod", {{2, {0, {0, 0, 0x0, 0x37}}}}, 19},
      {"FinePortaAtOnce", {{2, {0, {0, 0, 0xE, 0x12}}}}, 13},
      {"PatternDelayVolumeSlides",
       {{2, {0, {0, 0, 0xC, 0x20}}},
        {3, {0, {0, 0, 0xA, 0x01}}},
        {3, {1, {0, 0, 0xE, 0xE1}}},
        {4, {0, {0, 0, 0xE, 0xA1}}},
        {4, {1, {0, 0, 0xE, 0xE2}}}},
       43},
  };
  const fs::path dir = fs::path(::testing::TempDir()) / "conformance-commands";
  fs::create_directories(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SongBuilder song(1);
    song.mod.samples = {{.words = 16, .volume = 64, .loop_start = 0, .loop_length = 16},
                        {.words = 768 + 16 * 48, .volume = 64, .loop_start = 768, .loop_length = 16 * 48}};
    song.mod.sample_data = square;
    song.mod.sample_data.resize(32 + 1536, 0);
    for (int k = 0; k < 48; ++k) song.mod.sample_data.insert(song.mod.sample_data.end(), square.begin(), square.end());
    song.Set(0, 0, 3, {0, 0, 0xF, 0x20}).Set(0, 1, 0, {1, 214});
    for (const auto& [row, at] : c.cells) song.Set(0, row, at.first, at.second);
    const fs::path file = dir / (std::string(c.name) + ".mod");
    testing::WriteFile(file, song.mod.Bytes());
    const double seconds = 0.2 + static_cast<double>(c.ticks + 8) * kSlowTick / kRate;
    auto linear = [](double ratio) { return 64 * ratio; };
    auto ours = TicksOf(OurRender(file, seconds, PlayerMode::kProTracker), c.ticks, linear);
    auto theirs = TicksOf(TheirRender(file, seconds, 2), c.ticks, linear);
    for (size_t k = 0; k < c.ticks; ++k) {
      // A period step is 0.5 % at 214, the card's frequency step near 0.3 %.
      EXPECT_NEAR(ours[k].period, theirs[k].period, 1.2) << "tick " << k;
      EXPECT_EQ(ours[k].volume > 1, theirs[k].volume > 1) << "tick " << k << ": heard or not";
      // The card's volumes follow a curve of their own, and the player
      // ramps the card to a new one: over each row (from the last tick of
      // the row before), where libopenmpt's volume moves by a step or more,
      // the player's moves the same way.
      if (k < 11 || k % 6 != 5) continue;
      const double step = theirs[k].volume - theirs[k - 6].volume, our_step = ours[k].volume - ours[k - 6].volume;
      if (step >= 0.7) {
        EXPECT_GT(our_step, 0.3) << "row of tick " << k << ": louder";
      } else if (step <= -0.7) {
        EXPECT_LT(our_step, -0.3) << "row of tick " << k << ": softer";
      }
    }
  }
}

}  // namespace
}  // namespace modplay
