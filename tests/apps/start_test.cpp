// `orb --start`: the run begins to be seen and heard at a part or a retrace,
// and what it writes from there is what a whole run writes from there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/demo.h"
#include "platform/machine.h"
#include "tests/apps/support/program.h"
#include "viewer/picture.h"
#include "viewer/show_digest.h"

namespace {

using namespace apps_testing;

// The lines of a listing that begin with `word` and a space.
std::vector<std::string> LinesOf(const std::string& text, const std::string& word) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(word + ' ', 0) == 0) lines.push_back(line);
  return lines;
}

int64_t FrameNumber(const std::string& frame_line) { return std::stoll(frame_line.substr(6)); }

// The frames of a --frames folder by number, their bytes.
std::map<int64_t, std::string> Frames(const fs::path& dir) {
  std::map<int64_t, std::string> frames;
  for (const auto& e : fs::directory_iterator(dir))
    frames[std::stoll(e.path().filename().string().substr(6, 6))] = ReadFile(e.path());
  return frames;
}

// A WAV file's stereo 16-bit frames.
std::vector<int16_t> Samples(const fs::path& wav) {
  std::string bytes = ReadFile(wav);
  std::vector<int16_t> samples((bytes.size() - 44) / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] =
        static_cast<int16_t>(static_cast<uint8_t>(bytes[44 + 2 * i]) | (static_cast<uint8_t>(bytes[45 + 2 * i]) << 8));
  return samples;
}

// How far `part` is from `whole` read from `offset` on: the energy of the
// difference against the energy of `part`, its first second left out.
double ErrorShare(const std::vector<int16_t>& whole, const std::vector<int16_t>& part, int64_t offset) {
  double signal = 0, error = 0;
  for (size_t i = 2 * 48000; i < part.size() && offset + static_cast<int64_t>(i) < static_cast<int64_t>(whole.size());
       ++i) {
    const double here = part[i], there = whole[static_cast<size_t>(offset) + i];
    signal += here * here;
    error += (here - there) * (here - there);
  }
  return signal > 0 ? error / signal : 1;
}

// The whole show with music, in this process: the digest listing of what it
// shows and the card makes from the beginning of graphics retrace `from`
// on, and the machine time at which that retrace begins.
struct FromRetrace {
  std::string listing;
  platform::Time begins = -1;
};
FromRetrace WholeShowFrom(int64_t from, const fs::path& folder) {
  platform::Machine pc({.folder = folder.string()});
  viewer::ShowDigest digest;
  auto picture = std::make_unique<viewer::Picture>();
  FromRetrace r;
  platform::MachineHost host;
  host.retrace_begin = [&](const platform::Vga& vga) {
    if (vga.Mode() != platform::kMode13h || pc.GraphicsFrame() < from) return;
    if (r.begins < 0) {
      r.begins = pc.Now();
      pc.gf1()->SetSink(&digest);  // the card has made what falls before this instant
    }
    picture->Take(vga);
    digest.Frame(*picture, pc.GraphicsFrame());
  };
  pc.SetHost(host);
  driver::Demo demo(pc, {.music = true});
  EXPECT_EQ(demo.Run(), 0);
  r.listing = digest.Listing(demo);
  return r;
}

struct Start : testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("orb-start-" + std::to_string(getpid()) + "-" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(BuildDir() / "orb!.mod", dir / "orb!.mod");
  }
  void TearDown() override { fs::remove_all(dir); }

  Result Orb(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {(BuildDir() / "orb").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram({.argv = argv, .dir = dir});
  }
};

// From the plasma's first retrace on, the frames are those of a whole run,
// byte for byte and under the same numbers, and so is the card's sound: the
// digest's sound line against the card's output of a whole run from that
// retrace's instant. The WAV file is that sound through the resampler, which
// starts afresh at the start: it is as long as the whole run's from that
// instant, and sounds the same (the two resample the card's frames at
// different fractions of a sample, so their samples are near, not equal).
TEST_F(Start, FromAPartTheFramesAndTheSoundAreThoseOfAWholeRunFromItsFirstRetrace) {
  Result whole = Orb({"--headless", "--music", "--frames", "w", "--wav", "w.wav", "--digest", "w.txt"});
  ASSERT_EQ(whole.code, 0) << whole.err;
  Result part = Orb({"--headless", "--music", "--start", "PlasmaPart", "--frames", "p", "--wav", "p.wav", "--digest",
                     "p.txt", "--timeline", "t.txt"});
  ASSERT_EQ(part.code, 0) << part.err;
  const std::string whole_listing = ReadFile(dir / "w.txt");
  const std::string listing = ReadFile(dir / "p.txt");
  const std::vector<std::string> plasma = LinesOf(whole_listing, "part PlasmaPart");
  ASSERT_EQ(plasma.size(), 1u) << whole_listing.substr(whole_listing.find("part "));
  const int64_t first = std::stoll(plasma[0].substr(16));
  EXPECT_EQ(first, 2280);

  std::map<int64_t, std::string> whole_frames = Frames(dir / "w");
  whole_frames.erase(whole_frames.begin(), whole_frames.lower_bound(first));
  const std::map<int64_t, std::string> frames = Frames(dir / "p");
  ASSERT_EQ(frames.size(), whole_frames.size());
  EXPECT_EQ(frames.begin()->first, first);
  EXPECT_TRUE(frames == whole_frames) << "a frame differs";
  std::vector<std::string> whole_lines;
  for (const std::string& line : LinesOf(whole_listing, "frame"))
    if (FrameNumber(line) >= first) whole_lines.push_back(line);
  EXPECT_EQ(LinesOf(listing, "frame"), whole_lines);

  const FromRetrace in_process = WholeShowFrom(first, dir);
  EXPECT_EQ(listing, in_process.listing);
  // The timeline is the whole run's: the parts before the start ran, unseen.
  EXPECT_NE(ReadFile(dir / "t.txt").find("ObjectShowPart 918 2280\nPlasmaPart 2280 2645\n"), std::string::npos);

  const std::vector<int16_t> w = Samples(dir / "w.wav"), p = Samples(dir / "p.wav");
  ASSERT_GT(p.size(), 48000u * 2 * 40);
  const double skipped = static_cast<double>(in_process.begins) * 48000 / platform::kPicosPerSecond;
  EXPECT_NEAR(static_cast<double>(w.size() - p.size()) / 2, skipped, 4.0);
  // The best of the alignments about where the lengths put the start.
  double best = 1;
  for (int64_t d = -2; d <= 2; ++d)
    best = std::min(best, ErrorShare(w, p, static_cast<int64_t>(w.size() - p.size()) + 2 * d));
  EXPECT_LT(best, 0.01) << "the sound after the start is not the whole run's";
}

// A retrace by number begins the run as the part that begins there does;
// one past the end of the show is refused before it runs, or, when only the
// run tells (no music, a key), at its end, with nothing kept.
TEST_F(Start, ARetraceByNumberOrOneTheShowNeverReaches) {
  ASSERT_EQ(Orb({"--headless", "--music", "--start", "PlasmaPart", "--digest", "p.txt"}).code, 0);
  Result by_number = Orb({"--headless", "--music", "--start", "2280", "--digest", "n.txt"});
  ASSERT_EQ(by_number.code, 0) << by_number.err;
  EXPECT_TRUE(ReadFile(dir / "n.txt") == ReadFile(dir / "p.txt"));

  Result last = Orb({"--headless", "--music", "--start", "5816", "--frames", "f"});
  EXPECT_EQ(last.code, 0) << last.err;
  EXPECT_EQ(Frames(dir / "f").size(), 1u);
  EXPECT_TRUE(fs::exists(dir / "f" / "frame-005816.png"));

  struct Case {
    std::vector<std::string> args;
    bool ran;  // the show ran before the refusal
    std::string says;
  };
  const Case cases[] = {
      {{"--start", "Plasm"}, false, "--start: 'Plasm' is not a part of the show (TitleZoomPart, PictureRevealPart"},
      {{"--music", "--start", "5817"}, false, "--start: retrace 5817 is past the show's end"},
      {{"--no-music", "--start", "5772"}, false, "its graphics mode has 5772 retraces without music"},
      // No answer from standard input: no music, and a shorter show.
      {{"--start", "5800"}, true, "orb: --start 5800: the show's graphics mode ended after 5772 retraces, before it\n"},
      {{"--no-music", "--key-at", "10", "--start", "2000"}, true, "ended after 1984 retraces, before it"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--headless", "--wav", "o.wav", "--timeline", "o.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = Orb(args);
    EXPECT_EQ(r.code, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Do you want music?") != std::string::npos, c.ran) << c.says;
    EXPECT_FALSE(fs::exists(dir / "o.wav") || fs::exists(dir / "o.txt")) << c.says;
  }
}

}  // namespace
