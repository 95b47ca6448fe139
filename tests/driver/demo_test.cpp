#include "driver/demo.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/machine.h"

namespace {

// Runs the show with `key` as the answer to the question.
std::string RunWithKey(platform::Key key) {
  platform::Machine pc;
  pc.keyboard().Push(key);
  driver::Demo demo(pc);
  EXPECT_EQ(demo.Run(), 0);
  return demo.MusicEnabled ? "music" : "silent";
}

TEST(Question, OnlyYAnswersYes) {
  EXPECT_EQ(RunWithKey({'y', platform::scan::kY}), "music");
  EXPECT_EQ(RunWithKey({'Y', platform::scan::kY}), "music");
  EXPECT_EQ(RunWithKey({'n', platform::scan::kN}), "silent");
  EXPECT_EQ(RunWithKey({13, platform::scan::kEnter}), "silent");
  EXPECT_EQ(RunWithKey({27, platform::scan::kEsc}), "silent");
  EXPECT_EQ(RunWithKey({0, platform::scan::kUp}), "silent");
}

// The ports a whole show touches, with the card's variable set.
std::set<uint16_t> PortsOfAShow(bool music) {
  platform::Machine pc;
  pc.env().Set("ULTRASND", "240,1,1,5,5");
  std::set<uint16_t> ports;
  pc.Ports().SetObserver([&](const platform::PortAccess& a) { ports.insert(a.port); });
  driver::Demo demo(pc, {.music = music});
  EXPECT_EQ(demo.Run(), 0);
  return ports;
}

TEST(Question, WithoutMusicThePlayerIsNeverCalled) {
  // Only the DAC, the retrace bit and the system clock's end of interrupt:
  // neither the card nor the timer, not even at shutdown.
  const std::set<uint16_t> silent = {platform::kPicCommandPort, platform::kDacReadIndexPort,
                                     platform::kDacWriteIndexPort, platform::kDacDataPort, platform::kInputStatusPort};
  EXPECT_EQ(PortsOfAShow(false), silent);
  EXPECT_GT(PortsOfAShow(true).size(), silent.size());
}

TEST(Question, ArrowAnswerLeavesItsScanCodePending) {
  platform::Machine pc;
  pc.keyboard().Push({0, platform::scan::kRight});
  driver::Demo demo(pc);
  demo.Run();
  // Read once for the question; the scan code is still pending at the end.
  EXPECT_TRUE(pc.console().KeyPressed());
}

TEST(Sequence, NoticesQuestionAndEndTextOnAClearedConsole) {
  platform::Machine pc;
  std::string all;
  int clears = 0;
  pc.console().SetOutput({[&] { ++clears; }, [&](std::string_view t) { all += t; }});
  driver::Demo demo(pc, {.music = false});
  EXPECT_EQ(demo.Run(), 0);
  EXPECT_EQ(all.rfind("You need a GUS for music!\nMake sure your ultrasound environment variable is set!\n\n"
                      "Do you want music? ",
                      0),
            0u);
  // The end text is all that the console holds after the graphics mode.
  std::string end;
  for (const char* line : driver::EndText()) end += std::string(line) + "\n";
  EXPECT_EQ(pc.console().Text(), end);
  EXPECT_EQ(clears, 2);
  const auto& lines = driver::EndText();
  EXPECT_STREQ(lines[8], "Don't blame me for sloppy code!");
  EXPECT_STREQ(lines[9], "This is the best I can do in 3 days!");
  EXPECT_STREQ(lines[1], "");
  EXPECT_STREQ(lines[7], "");
  EXPECT_STREQ(lines[10], "");
  EXPECT_NE(std::string(lines[0]).find("vexa"), std::string::npos);
}

// The timeline, and the hook told of each part as it begins: the name and
// the start the timeline gives it, while the retrace of that number is still
// to come (a run can begin to be seen there).
TEST(Sequence, TimelineCountsTheRetracesThatPassed) {
  platform::Machine pc;
  std::vector<driver::TimelineEntry> begun;
  driver::Demo demo(pc, {.music = false, .part_begins = [&](const std::string& name, int64_t start) {
                           EXPECT_LT(pc.GraphicsFrame(), start) << name;
                           begun.push_back({name, start, 0});
                         }});
  demo.Run();
  ASSERT_EQ(demo.Timeline().size(), 8u);
  EXPECT_EQ(demo.Timeline().front().start, 0);
  for (size_t i = 1; i < demo.Timeline().size(); ++i) EXPECT_GE(demo.Timeline()[i].start, demo.Timeline()[i - 1].end);
  EXPECT_EQ(demo.GraphicsRetraces(), demo.Timeline().back().end);
  EXPECT_EQ(demo.GraphicsRetraces(), driver::kShowRetracesWithoutMusic);
  ASSERT_EQ(begun.size(), 8u);
  for (size_t i = 0; i < begun.size(); ++i) {
    EXPECT_EQ(demo.Timeline()[i].name, driver::PartNames()[i]);
    EXPECT_EQ(begun[i].name, driver::PartNames()[i]);
    EXPECT_EQ(begun[i].start, demo.Timeline()[i].start) << begun[i].name;
  }
}

TEST(Sequence, TooLittleHeapForThePagesIsRuntimeError203) {
  platform::MachineConfig config;
  config.heap_budget = 100000;
  platform::Machine pc(config);
  driver::Demo demo(pc, {.music = false});
  EXPECT_THROW(demo.Run(), platform::RuntimeError);
}

}  // namespace
