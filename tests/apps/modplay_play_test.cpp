// modplay's play loop in the process, rendering to WAV files in virtual
// time: the listener's requests through a scripted PlayUi, several files,
// --repeat, --start, --force, --wav - and the gain and stereo stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/modplay/json_text.h"
#include "apps/modplay/key_map.h"
#include "apps/modplay/modplay_run.h"
#include "tests/apps/support/program.h"
#include "tests/support/song_builder.h"

namespace apps {
namespace {

namespace fs = std::filesystem;
using apps_testing::ReadAndClose;
using apps_testing::ReadFile;
using modplay::testing::SongBuilder;

// A listener that answers each poll from a script and keeps all it is shown.
class ScriptedUi : public PlayUi {
 public:
  // Gets the number of the poll (counted over the run) and the state shown
  // last (none yet in this file); returns the requests of that poll.
  using Script = std::function<std::vector<PlayRequest>(int poll, const std::optional<PlayStatus>& last)>;
  explicit ScriptedUi(Script script = nullptr) : script_(std::move(script)) {}

  void Begin(const PlayTitle& title) override {
    titles.push_back(title);
    last_.reset();
  }
  std::vector<PlayRequest> Poll() override {
    int poll = polls_++;
    std::vector<PlayRequest> asked = script_ ? script_(poll, last_) : std::vector<PlayRequest>{};
    if (!asked.empty()) asked_at.push_back(shown.size());
    return asked;
  }
  void Show(const PlayStatus& status) override {
    shown.push_back(status);
    last_ = status;
  }
  void End(const PlayStatus& status) override { ended.push_back(status); }
  void Tell(const std::string& text) override { told += text; }

  // The rows shown from state `from` on, each once: (position, row).
  std::vector<std::pair<int, int>> Rows(size_t from = 0) const {
    std::vector<std::pair<int, int>> rows;
    for (size_t i = from; i < shown.size(); ++i) {
      std::pair<int, int> r{shown[i].position, shown[i].row};
      if (rows.empty() || rows.back() != r) rows.push_back(r);
    }
    return rows;
  }

  std::vector<PlayTitle> titles;
  std::vector<PlayStatus> shown;
  std::vector<PlayStatus> ended;
  std::string told;
  std::vector<size_t> asked_at;  // for each poll that asked something, the number of states shown before it

 private:
  Script script_;
  int polls_ = 0;
  std::optional<PlayStatus> last_;
};

// The requests of one poll, the first time the song is at `position`.
ScriptedUi::Script AtPosition(int position, std::vector<PlayRequest> requests) {
  return [position, requests, done = false](int, const std::optional<PlayStatus>& last) mutable {
    if (done || !last || last->position != position || last->row < 10) return std::vector<PlayRequest>{};
    done = true;
    return requests;
  };
}

// The requests of given polls.
ScriptedUi::Script AtPolls(std::vector<std::pair<int, std::vector<PlayRequest>>> polls) {
  return [polls](int poll, const std::optional<PlayStatus>&) {
    for (const auto& [at, requests] : polls)
      if (at == poll) return requests;
    return std::vector<PlayRequest>{};
  };
}

class ModplayPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("modplay-play-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Three positions of 64 rows (7.7 s each); every channel starts a
  // looping sample on each pattern's first row, so each sounds throughout.
  static SongBuilder Song(int silent_channel = -1) {
    SongBuilder song(3);
    for (uint16_t pattern = 0; pattern < 3; ++pattern)
      for (uint16_t ch = 0; ch < 4; ++ch)
        if (ch != silent_channel)
          song.Set(pattern, 0, ch, {static_cast<uint8_t>(2 + ch % 2), static_cast<uint16_t>(214 + 107 * ch)});
    return song;
  }
  std::string Module(const std::string& name, const SongBuilder& song) {
    modplay::testing::WriteFile(dir_ / name, song.mod.Bytes());
    return (dir_ / name).string();
  }
  // Options of a render of `files` at 8 kHz to dir/o.wav.
  ModplayOptions Render(std::vector<std::string> files) {
    return {.files = std::move(files), .wav = (dir_ / "o.wav").string(), .force = true, .rate = 8000};
  }
  // Runs the program; the WAV file's bytes (empty when there is none).
  std::string Wav(const ModplayOptions& o, PlayUi* ui = nullptr, int* code = nullptr, std::string* err = nullptr) {
    fs::remove(dir_ / "o.wav");
    std::FILE* fe = std::tmpfile();
    int rc = RunModplay(o, stdout, fe, ui);
    std::string said = ReadAndClose(fe);
    if (code) *code = rc;
    if (err) *err = said;
    if (!code) {
      EXPECT_EQ(rc, 0) << said;
    }
    return ReadFile(dir_ / "o.wav");
  }
  static double Frames(const std::string& wav) { return wav.size() < 44 ? 0 : (wav.size() - 44) / 4.0; }

  fs::path dir_;
};

TEST_F(ModplayPlay, ASeekPlaysFromThePositionsFirstRowAsAStartThereDoes) {
  const std::string song = Module("song.mod", Song());
  struct Case {
    int at, by, target;
  } cases[] = {{2, -1, 1}, {0, 10, 2}, {1, -5, 0}, {1, 1, 2}};
  for (const Case& c : cases) {
    ScriptedUi seeking(AtPosition(c.at, {{PlayAction::kSeek, c.by}}));
    Wav(Render({song}), &seeking);
    ASSERT_EQ(seeking.asked_at.size(), 1u) << c.at << " " << c.by;
    std::vector<std::pair<int, int>> after = seeking.Rows(seeking.asked_at[0]);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), std::make_pair(c.target, 0)) << c.at << " " << c.by;

    ModplayOptions start = Render({song});
    start.start = static_cast<uint16_t>(c.target);
    ScriptedUi started;
    Wav(start, &started);
    // Back to a position played before: the song goes on to its end,
    // where it would wrap to the first position.
    EXPECT_EQ(after, started.Rows()) << c.at << " " << c.by;
    EXPECT_EQ(after.size(), (3u - c.target) * 64) << c.at << " " << c.by;
    EXPECT_EQ(after.back(), std::make_pair(2, 63)) << c.at << " " << c.by;
  }
}

// A seek by seconds goes to the row playing then, with the speed it plays
// at there (pattern 1 plays at speed 3 from its first row): what follows is
// what --start-time there plays, and the time shown jumps with it.
TEST_F(ModplayPlay, ASeekBySecondsPlaysOnAsAStartAtThatTimeDoes) {
  SongBuilder built = Song();
  built.Set(1, 0, 3, {2, 214 + 107 * 3, 0xF, 3});
  built.Set(2, 0, 3, {3, 214 + 107 * 3, 0xF, 6});
  const std::string song = Module("song.mod", built);
  // A row of speed 6 lasts 0.12 s, of speed 3 0.06 s: pattern 1 plays from
  // 7.68 s, pattern 2 from 11.52 s to 19.2 s.
  auto row_start = [](std::pair<int, int> r) {
    return r.first == 0 ? r.second * 0.12 : r.first == 1 ? 7.68 + r.second * 0.06 : 11.52 + r.second * 0.12;
  };
  struct Case {
    int at, by;                              // from position `at` (row 10 or so), `by` seconds
    std::optional<std::pair<int, int>> end;  // where a seek beyond the song stops
  } cases[] = {
      {0, 10, {}},  // into the fast pattern
      {2, -10, {}},
      {1, 3, {}},  // out of it
      {1, -10, std::pair{0, 0}},
      {2, 10, std::pair{2, 63}},
  };
  ScriptedUi plain;
  Wav(Render({song}), &plain);
  ASSERT_EQ(plain.ended.size(), 1u);
  EXPECT_NEAR(plain.ended[0].elapsed, 19.2, 0.03);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + " " + std::to_string(c.by));
    ScriptedUi seeking(AtPosition(c.at, {{PlayAction::kSeekTime, c.by}}));
    Wav(Render({song}), &seeking);
    ASSERT_EQ(seeking.asked_at.size(), 1u);
    const size_t at = seeking.asked_at[0];
    ASSERT_GT(at, 0u);
    ASSERT_LT(at, seeking.shown.size());
    std::vector<std::pair<int, int>> after = seeking.Rows(at);
    ASSERT_FALSE(after.empty());
    const double landed = row_start(after.front());
    // The time shown is where that row begins in the song, not the time
    // played; it is the row playing `by` seconds on (a poll, 10 ms, later).
    EXPECT_NEAR(seeking.shown[at].elapsed, landed, 0.011);
    if (c.end) {
      EXPECT_EQ(after.front(), *c.end);
    } else {
      const double wanted = seeking.shown[at - 1].elapsed + c.by;
      EXPECT_LE(landed, wanted + 0.011);
      EXPECT_GT(landed, wanted - (after.front().first == 1 ? 0.06 : 0.12) - 0.011);
    }
    // Played on at the row's own speed, the song ends when it ends (less
    // the lead-in to the first row, which the time played counts).
    ASSERT_EQ(seeking.ended.size(), 1u);
    EXPECT_NEAR(seeking.ended[0].elapsed, plain.ended[0].elapsed, 0.03);
    ModplayOptions start = Render({song});
    start.start_time = landed + 0.001;
    ScriptedUi started;
    Wav(start, &started);
    EXPECT_EQ(after, started.Rows());
    ASSERT_FALSE(started.shown.empty());
    EXPECT_NEAR(started.shown.front().elapsed, landed, 0.011);
  }
}

TEST_F(ModplayPlay, AStartTimePastTheEndOrOnStandardInputIsRefused) {
  const std::string song = Module("song.mod", Song());
  ModplayOptions o = Render({song});
  o.start_time = 23.04;
  int code = 0;
  std::string err;
  EXPECT_EQ(Wav(o, nullptr, &code, &err), "");
  EXPECT_EQ(code, 2);
  EXPECT_EQ(err, "modplay: " + song + ": --start-time 23.04 is past the song's end (it lasts 23.04 s)\n");
  // Moved by --start: the song from there lasts two positions.
  o.start = 1;
  o.start_time = 16;
  Wav(o, nullptr, &code, &err);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(err, "modplay: " + song + ": --start-time 16 is past the song's end (it lasts 15.36 s)\n");
  o.start_time = 15;
  ScriptedUi ui;
  Wav(o, &ui, &code, &err);
  EXPECT_EQ(code, 0) << err;
  ASSERT_FALSE(ui.Rows().empty());
  EXPECT_EQ(ui.Rows().front(), std::make_pair(2, 61));
}

// The module has 4 channels: --mute and --solo name no other, and a mute
// key for another is told and changes nothing.
TEST_F(ModplayPlay, OnlyTheModulesChannelsAreMutedOrSoloed) {
  const std::string song = Module("song.mod", Song());
  struct Case {
    uint8_t mute, solo;
    std::string says;
  } refused[] = {
      {0b10000, 0, "--mute: channel 5 is not one of its 4 (1 to 4)"},
      {0b10000001, 0, "--mute: channel 8 is not one of its 4 (1 to 4)"},
      {0, 0b100010, "--solo: channel 6 is not one of its 4 (1 to 4)"},
  };
  for (const Case& c : refused) {
    ModplayOptions o = Render({song});
    o.mute = c.mute;
    o.solo = c.solo;
    int code = 0;
    std::string err;
    EXPECT_EQ(Wav(o, nullptr, &code, &err), "");
    EXPECT_EQ(code, 2);
    EXPECT_EQ(err, "modplay: " + song + ": " + c.says + "\n");
  }
  ScriptedUi keys(AtPolls({{3, {{PlayAction::kToggleMute, 4}, {PlayAction::kToggleMute, 7}}}}));
  ModplayOptions o = Render({song});
  o.seconds = 1;
  Wav(o, &keys);
  EXPECT_EQ(keys.told, "no channel 5: the module has 4 (1 to 4)\nno channel 8: the module has 4 (1 to 4)\n");
  EXPECT_EQ(keys.shown.back().muted, 0);
  // --solo 2 mutes the others, and is --mute 1,3,4.
  o.solo = 0b10;
  ScriptedUi soloed;
  const std::string solo = Wav(o, &soloed);
  EXPECT_EQ(soloed.shown.back().muted, 0b1101);
  o.solo = 0;
  o.mute = 0b1101;
  EXPECT_TRUE(Wav(o) == solo);
}

TEST_F(ModplayPlay, TheKeysAndTheSamplesNamesAreTold) {
  // Samples 1 and 3 named, as authors write their notes there.
  std::vector<uint8_t> bytes = Song().mod.Bytes();
  for (const auto& [sample, name] :
       {std::pair{1, std::string("greetings to")}, std::pair{3, std::string("all of you")}})
    std::copy(name.begin(), name.end(), bytes.begin() + 20 + 30 * (sample - 1));
  modplay::testing::WriteFile(dir_ / "song.mod", bytes);
  ScriptedUi ui(AtPolls({{2, {{PlayAction::kShowKeys}}}, {3, {{PlayAction::kShowSamples}}}}));
  ModplayOptions o = Render({(dir_ / "song.mod").string()});
  o.seconds = 0.5;
  Wav(o, &ui);
  EXPECT_EQ(ui.told, KeysHelp() + "Samples:\n   1  greetings to\n   2  \n   3  all of you\n");
  // A module whose samples have no names.
  ScriptedUi unnamed(AtPolls({{2, {{PlayAction::kShowSamples}}}}));
  o.files = {Module("plain.mod", Song())};
  Wav(o, &unnamed);
  EXPECT_EQ(unnamed.told, "The samples have no names.\n");
}

// --loop-all: the first file after the last, until the listener quits;
// --random: each file once, in some order.
TEST_F(ModplayPlay, LoopAllAndRandomOrderTheFiles) {
  const std::string a = Module("a.mod", Song());
  const std::string b = Module("b.mod", Song());
  const std::string c = Module("c.mod", Song());
  ScriptedUi* self = nullptr;
  ScriptedUi looping([&self](int, const std::optional<PlayStatus>& last) {
    if (self->titles.size() == 5 && last) return std::vector<PlayRequest>{{PlayAction::kQuit}};
    return std::vector<PlayRequest>{};
  });
  self = &looping;
  ModplayOptions o = Render({a, b});
  o.seconds = 0.2;
  o.repeat = 0;
  o.loop_all = true;
  Wav(o, &looping);
  std::vector<std::string> files;
  for (const PlayTitle& t : looping.titles) files.push_back(t.file);
  EXPECT_EQ(files, (std::vector<std::string>{a, b, a, b, a}));

  o = Render({a, b, c});
  o.seconds = 0.2;
  o.random = true;
  ScriptedUi shuffled;
  Wav(o, &shuffled);
  files.clear();
  for (const PlayTitle& t : shuffled.titles) files.push_back(t.file);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{a, b, c}));
}

// --render: FILE.wav beside each file, each as --wav of that file alone;
// none replaced without --force, and standard input has no place.
TEST_F(ModplayPlay, RenderWritesAWavBesideEachFile) {
  const std::string a = Module("a.mod", Song());
  const std::string b = Module("b.mod", Song(/*silent_channel=*/1));
  ModplayOptions o = Render({a});
  o.seconds = 0.5;
  const std::string alone_a = Wav(o);
  o.files = {b};
  const std::string alone_b = Wav(o);
  ASSERT_FALSE(alone_a == alone_b);
  o.files = {a, b};
  o.wav.clear();
  o.render = true;
  o.force = false;
  int code = -1;
  std::string err;
  Wav(o, nullptr, &code, &err);
  EXPECT_EQ(code, 0) << err;
  EXPECT_TRUE(ReadFile(a + ".wav") == alone_a);
  EXPECT_TRUE(ReadFile(b + ".wav") == alone_b);
  // Again: a.mod.wav exists.
  Wav(o, nullptr, &code, &err);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(err, "modplay: " + a + ".wav: the file exists (use --force to overwrite it)\n");
  o.force = true;
  fs::remove(b + ".wav");
  Wav(o, nullptr, &code, &err);
  EXPECT_EQ(code, 0) << err;
  EXPECT_TRUE(ReadFile(b + ".wav") == alone_b);
  o.files = {a, "-"};
  Wav(o, nullptr, &code, &err);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(err, "modplay: --render writes FILE.wav beside each FILE: standard input has none (use --wav OUT)\n");
}

TEST_F(ModplayPlay, AMuteRequestSilencesExactlyThatChannel) {
  const std::string song = Module("song.mod", Song());
  const std::string sound = Wav(Render({song}));
  const std::string without_second = Wav(Render({Module("two.mod", Song(/*silent_channel=*/1))}));
  ASSERT_NE(sound, without_second);
  // The first poll comes before the first row.
  ScriptedUi muting(AtPolls({{0, {{PlayAction::kToggleMute, 1}}}}));
  EXPECT_TRUE(Wav(Render({song}), &muting) == without_second);
  EXPECT_EQ(muting.shown.back().muted, 0b10);
  ModplayOptions option = Render({song});
  option.mute = 0b10;  // --mute 2
  EXPECT_TRUE(Wav(option) == without_second);
}

TEST_F(ModplayPlay, RequestsUndoneAtOnceLeaveTheSoundAsItWas) {
  const std::string song = Module("song.mod", Song());
  const std::string sound = Wav(Render({song}));
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::vector<PlayRequest>>> polls;
  } cases[] = {
      {"pause, resume", {{50, {{PlayAction::kTogglePause}}}, {51, {{PlayAction::kTogglePause}}}}},
      {"mute and unmute", {{50, {{PlayAction::kToggleMute, 2}, {PlayAction::kToggleMute, 2}}}}},
      {"gain up, down", {{50, {{PlayAction::kGain, 3}, {PlayAction::kGain, -3}}}}},
      {"a channel the song does not have", {{50, {{PlayAction::kToggleMute, 7}}}}},
  };
  for (const Case& c : cases) {
    ScriptedUi ui(AtPolls(c.polls));
    EXPECT_TRUE(Wav(Render({song}), &ui) == sound) << c.name;
  }
  // A pause is shown as one while it holds.
  ScriptedUi pausing(AtPolls({{50, {{PlayAction::kTogglePause}}}, {53, {{PlayAction::kTogglePause}}}}));
  Wav(Render({song}), &pausing);
  ASSERT_GT(pausing.shown.size(), 53u);
  EXPECT_TRUE(pausing.shown[51].paused);
  EXPECT_EQ(pausing.shown[51].elapsed, pausing.shown[50].elapsed);
  EXPECT_FALSE(pausing.shown.back().paused);
}

// To the audio device, in real time: a pause stops the machine's clock, and
// the file goes on from where it stood.
TEST_F(ModplayPlay, APauseToTheDeviceHoldsTheClock) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::string song = Module("song.mod", Song());
  ScriptedUi pausing(AtPolls({{3, {{PlayAction::kTogglePause}}}, {33, {{PlayAction::kTogglePause}}}}));
  ModplayOptions o = {.files = {song}, .seconds = 0.5};
  std::FILE* fe = std::tmpfile();
  const auto began = std::chrono::steady_clock::now();
  int code = RunModplay(o, stdout, fe, &pausing);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const std::string err = ReadAndClose(fe);
  if (code == 1 && err.find("no audio device") != std::string::npos) GTEST_SKIP() << err;
  ASSERT_EQ(code, 0) << err;
  ASSERT_GT(pausing.shown.size(), 33u);
  EXPECT_TRUE(pausing.shown[20].paused);
  EXPECT_EQ(pausing.shown[20].elapsed, pausing.shown[4].elapsed);
  ASSERT_EQ(pausing.ended.size(), 1u);
  EXPECT_NEAR(pausing.ended[0].elapsed, 0.5, 0.001);
  // 30 polls of 10 ms paused.
  EXPECT_GE(took, 0.5 + 0.3);
}

TEST_F(ModplayPlay, AGainRequestIsTheGainOption) {
  const std::string song = Module("song.mod", Song());
  ScriptedUi lowering(AtPolls({{0, {{PlayAction::kGain, -4}, {PlayAction::kGain, -2}}}}));
  const std::string lowered = Wav(Render({song}), &lowering);
  EXPECT_EQ(lowering.shown.back().gain_db, -6);
  ModplayOptions option = Render({song});
  option.gain_db = -6;
  EXPECT_TRUE(Wav(option) == lowered);
  EXPECT_FALSE(Wav(Render({song})) == lowered);
}

TEST_F(ModplayPlay, StereoNarrowsTheWavAndQuietShowsNothingButErrors) {
  const std::string song = Module("song.mod", Song());
  auto with = [&](int percent) {
    ModplayOptions o = Render({song});
    o.seconds = 2;
    o.stereo = percent;
    return Wav(o);
  };
  const std::string mono = with(0);
  ASSERT_EQ(Frames(mono), 16000);
  size_t differ = 0;
  for (size_t at = 44; at + 4 <= mono.size(); at += 4) differ += mono.compare(at, 2, mono, at + 2, 2) != 0;
  EXPECT_EQ(differ, 0u);
  EXPECT_FALSE(with(kDefaultStereoPercent) == with(100));

  // A 15-sample module, told so unless --quiet.
  SongBuilder old = Song();
  old.mod.signature = "";
  ModplayOptions o = Render({Module("old.mod", old)});
  o.seconds = 0.5;
  o.force_15 = true;
  ScriptedUi shown;
  int code = -1;
  std::string err;
  Wav(o, &shown, &code, &err);
  EXPECT_NE(err.find("has no 31-sample signature"), std::string::npos) << err;
  EXPECT_EQ(shown.titles.size(), 1u);
  o.quiet = true;
  ScriptedUi quiet;
  Wav(o, &quiet, &code, &err);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(err, "");
  // The keys still work: it is the terminal's listener that draws nothing.
  EXPECT_EQ(quiet.titles.size(), 1u);
}

TEST_F(ModplayPlay, RepeatPlaysTheSongAgainRowForRow) {
  const std::string song = Module("song.mod", Song());
  ScriptedUi once;
  const double once_frames = Frames(Wav(Render({song}), &once));
  ModplayOptions twice = Render({song});
  twice.repeat = 1;
  ScriptedUi again;
  const double twice_frames = Frames(Wav(twice, &again));
  std::vector<std::pair<int, int>> rows = once.Rows();
  ASSERT_EQ(rows.size(), 3u * 64);
  rows.insert(rows.end(), rows.begin(), rows.end());
  EXPECT_EQ(again.Rows(), rows);
  // 192 rows of 120 ms more, less what the timer's 1 ms steps round off.
  EXPECT_NEAR(twice_frames - once_frames, 192 * 0.120 * 8000, 8);
}

TEST_F(ModplayPlay, FilesPlayInTurnIntoOneWavAndOneThatCannotIsPassedOver) {
  const std::string song = Module("song.mod", Song());
  modplay::testing::WriteFile(dir_ / "notes.txt", std::vector<uint8_t>(2000, 'x'));
  const std::string notes = (dir_ / "notes.txt").string();
  const double one = Frames(Wav(Render({song})));
  int code = 0;
  std::string err;
  ScriptedUi ui;
  const double two = Frames(Wav(Render({song, notes, song}), &ui, &code, &err));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err.rfind("modplay: " + notes + ": not a MOD module (", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NEAR(two, 2 * one, 2);
  ASSERT_EQ(ui.titles.size(), 2u);
  EXPECT_EQ(ui.titles[1].file_index, 2u);
  EXPECT_EQ(ui.titles[1].file_count, 3u);
  EXPECT_EQ(ui.titles[0].title, "fixture module title");
  EXPECT_EQ(ui.titles[0].format, "M.K. 31-sample");
  EXPECT_EQ(ui.ended.size(), 2u);

  // Nothing to play: no WAV file.
  EXPECT_EQ(Wav(Render({notes}), nullptr, &code, &err), "");
  EXPECT_EQ(code, 1);
}

TEST_F(ModplayPlay, NextPreviousAndQuitMoveThroughTheFiles) {
  const std::string a = Module("a.mod", Song());
  const std::string b = Module("b.mod", Song());
  const std::string c = Module("c.mod", Song());
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::vector<PlayRequest>>> polls;
    std::vector<size_t> begun;  // the files' indexes, in order
  } cases[] = {
      {"next, then quit", {{5, {{PlayAction::kNextFile, 1}}}, {10, {{PlayAction::kQuit}}}}, {0, 1}},
      {"previous of the first", {{5, {{PlayAction::kNextFile, -1}}}, {10, {{PlayAction::kQuit}}}}, {0, 0}},
      {"two on, one back",
       {{5, {{PlayAction::kNextFile, 2}}}, {10, {{PlayAction::kNextFile, -1}}}, {15, {{PlayAction::kQuit}}}},
       {0, 2, 1}},
      {"past the last", {{5, {{PlayAction::kNextFile, 5}}}}, {0}},
  };
  for (const Case& k : cases) {
    ScriptedUi ui(AtPolls(k.polls));
    int code = -1;
    Wav(Render({a, b, c}), &ui, &code);
    EXPECT_EQ(code, 0) << k.name;
    std::vector<size_t> begun;
    for (const PlayTitle& t : ui.titles) begun.push_back(t.file_index);
    EXPECT_EQ(begun, k.begun) << k.name;
    EXPECT_EQ(ui.ended.size(), ui.titles.size()) << k.name;
  }
}

TEST_F(ModplayPlay, ABadStartOrAnExistingWavIsRefusedBeforeAnythingPlays) {
  const std::string song = Module("song.mod", Song());
  ModplayOptions o = Render({song});
  o.start = 3;
  int code = 0;
  std::string err;
  EXPECT_EQ(Wav(o, nullptr, &code, &err), "");
  EXPECT_EQ(code, 2);
  EXPECT_EQ(err, "modplay: " + song + ": --start 3 is past the song's end (its positions are 0 to 2)\n");

  const fs::path wav = dir_ / "old.wav";
  modplay::testing::WriteFile(wav, {'o', 'l', 'd'});
  o = Render({song});
  o.wav = wav.string();
  o.force = false;
  o.seconds = 0.5;
  Wav(o, nullptr, &code, &err);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(err, "modplay: " + wav.string() + ": the file exists (use --force to overwrite it)\n");
  EXPECT_EQ(ReadFile(wav), "old");
  o.force = true;
  Wav(o, nullptr, &code, &err);
  EXPECT_EQ(code, 0) << err;
  EXPECT_EQ(ReadFile(wav).size(), 44u + 4 * 4000);
}

TEST_F(ModplayPlay, WavToStandardOutputIsTheFileWithNothingElse) {
  const std::string song = Module("song.mod", Song());
  ModplayOptions o = Render({song});
  o.seconds = 1;
  const std::string file = Wav(o);
  o.wav = "-";
  std::FILE* fo = std::tmpfile();
  std::FILE* fe = std::tmpfile();
  EXPECT_EQ(RunModplay(o, fo, fe), 0);
  EXPECT_EQ(ReadAndClose(fe), "");
  // A file as standard output gets the sizes filled in.
  EXPECT_TRUE(ReadAndClose(fo) == file);
}

TEST(JsonString, EscapesWhatJsonMustAndKeepsItValidUtf8) {
  struct Case {
    std::string text;
    TextBytes bytes;
    std::string want;
  } cases[] = {
      {"plain", TextBytes::kLatin1, "\"plain\""},
      {"say \"hi\" \\ now", TextBytes::kLatin1, "\"say \\\"hi\\\" \\\\ now\""},
      {"a\nb\tc\x01\x1f\x7f", TextBytes::kLatin1, "\"a\\nb\\tc\\u0001\\u001f\\u007f\""},
      {"caf\xe9", TextBytes::kLatin1, "\"caf\\u00e9\""},
      {"caf\xc3\xa9", TextBytes::kLatin1, "\"caf\\u00c3\\u00a9\""},
      {"caf\xc3\xa9", TextBytes::kUtf8, "\"caf\xc3\xa9\""},
      // Not UTF-8: a lone byte, an overlong form, a surrogate, a cut sequence.
      {"caf\xe9", TextBytes::kUtf8, "\"caf\\u00e9\""},
      {"\xc0\xaf", TextBytes::kUtf8, "\"\\u00c0\\u00af\""},
      {"\xed\xa0\x80", TextBytes::kUtf8, "\"\\u00ed\\u00a0\\u0080\""},
      {"\xe2\x82", TextBytes::kUtf8, "\"\\u00e2\\u0082\""},
      {"\xf0\x9f\x8e\xb5", TextBytes::kUtf8, "\"\xf0\x9f\x8e\xb5\""},
      // C1 controls (CSI, NEL), escaped even as UTF-8; the first character above them kept.
      {"a\xc2\x9b"
       "2Jb\xc2\x85\xc2\xa0",
       TextBytes::kUtf8, "\"a\\u009b2Jb\\u0085\xc2\xa0\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.text, c.bytes), c.want) << c.text;
}

}  // namespace
}  // namespace apps
