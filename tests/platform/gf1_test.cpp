#include "platform/gf1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/machine.h"

namespace platform {
namespace {

// Keeps every frame the card hands out.
struct Capture : AudioSink {
  std::vector<float> left, right;
  std::vector<uint32_t> rates;
  void Frames(const float* stereo, size_t frames, uint32_t rate) override {
    for (size_t i = 0; i < frames; ++i) {
      left.push_back(stereo[2 * i]);
      right.push_back(stereo[2 * i + 1]);
    }
    rates.push_back(rate);
  }
  void Clear() {
    left.clear();
    right.clear();
    rates.clear();
  }
};

constexpr uint16_t kBase = 0x240;
constexpr float kFull = Gf1Gain(4095);

class Gf1Test : public ::testing::Test {
 protected:
  Gf1Test() : pc_(MachineConfig{.gus_port = kBase}), card_(*pc_.gf1()) {
    card_.SetSink(&out_);
    Reg8(gf1reg::kReset, kResetRun | kResetDacEnable);
    Reg8(gf1reg::kActiveVoices, 0xD3);  // 20 voices
  }

  void Reg8(uint8_t reg, uint8_t value) {
    pc_.Out8(kBase + gf1port::kRegisterSelect, reg);
    pc_.Out8(kBase + gf1port::kDataHigh, value);
  }
  void Reg16(uint8_t reg, uint16_t value) {
    pc_.Out8(kBase + gf1port::kRegisterSelect, reg);
    pc_.Out16(kBase + gf1port::kDataLow, value);
  }
  uint8_t Read8(uint8_t reg) {
    pc_.Out8(kBase + gf1port::kRegisterSelect, reg);
    return pc_.In8(kBase + gf1port::kDataHigh);
  }
  uint16_t Read16(uint8_t reg) {
    pc_.Out8(kBase + gf1port::kRegisterSelect, reg);
    return pc_.In16(kBase + gf1port::kDataLow);
  }
  void Poke(uint32_t address, uint8_t value) {
    Reg16(gf1reg::kDramAddressLow, static_cast<uint16_t>(address));
    Reg8(gf1reg::kDramAddressHigh, static_cast<uint8_t>(address >> 16));
    pc_.Out8(kBase + gf1port::kDramData, value);
  }
  void Address(uint8_t high_reg, uint32_t a) {
    Reg16(high_reg, static_cast<uint16_t>(a >> 7));
    Reg16(high_reg + 1, static_cast<uint16_t>((a & 0x7F) << 9));
  }
  uint32_t Position() {
    return (static_cast<uint32_t>(Read16(gf1reg::kReadVoice + gf1reg::kAddressHigh)) << 7) |
           ((Read16(gf1reg::kReadVoice + gf1reg::kAddressLow) >> 9) & 0x7F);
  }
  // Voice v plays from `pos` with the given loop and control at fc, full
  // volume, panned right.
  void Voice(uint8_t v, uint32_t pos, uint32_t start, uint32_t end, uint16_t fc, uint8_t control) {
    pc_.Out8(kBase + gf1port::kVoiceSelect, v);
    Address(gf1reg::kLoopStartHigh, start);
    Address(gf1reg::kEndHigh, end);
    Address(gf1reg::kAddressHigh, pos);
    Reg16(gf1reg::kFrequency, fc);
    Reg16(gf1reg::kVolume, 0xFFF0);
    Reg8(gf1reg::kPan, 15);
    Reg8(gf1reg::kVoiceControl, control);
  }
  // Lets exactly n more output frames fall.
  void RunFrames(int n) {
    for (int i = 0; i < n; ++i) pc_.WaitUntil(card_.NextFrameTime() + 1);
  }
  // The byte a full-volume, right-panned voice put out in frame i.
  int ByteAt(size_t i) const { return static_cast<int>(std::lround(out_.right[i] / kFull * 128)); }

  Machine pc_;
  Gf1& card_;
  Capture out_;
};

TEST_F(Gf1Test, UnitStepGivesBackTheBytesAndPanIsOneSided) {
  const std::vector<int8_t> bytes = {0, 10, -20, 127, -128, 5, 64, -1};
  const uint32_t a = 0x1237E;  // the sample crosses an address bit 7 boundary
  for (size_t i = 0; i < bytes.size(); ++i) Poke(a + static_cast<uint32_t>(i), static_cast<uint8_t>(bytes[i]));
  Voice(0, a, a, a + 8, 1024, 0);
  out_.Clear();
  RunFrames(8);
  ASSERT_EQ(out_.right.size(), 8u);
  for (size_t i = 0; i < bytes.size(); ++i) {
    EXPECT_EQ(ByteAt(i), bytes[i]) << i;
    EXPECT_EQ(out_.left[i], 0.0f) << i;
  }
  // Pan 0 mirrors it; pan 7 follows the attenuation table on both sides.
  struct Case {
    uint8_t pan;
    float left, right;
  };
  for (Case c : {Case{0, kFull, 0}, Case{7, Gf1Gain(4095 - 116), Gf1Gain(4095 - 141)}}) {
    Address(gf1reg::kAddressHigh, a + 3);
    Reg8(gf1reg::kPan, c.pan);
    Reg8(gf1reg::kVoiceControl, 0);
    out_.Clear();
    RunFrames(1);
    EXPECT_FLOAT_EQ(out_.left[0], 127 / 128.0f * c.left) << int(c.pan);
    EXPECT_FLOAT_EQ(out_.right[0], 127 / 128.0f * c.right) << int(c.pan);
  }
}

TEST_F(Gf1Test, InterpolatesBetweenBytesWithNineFractionBits) {
  Poke(0x100, 0);
  Poke(0x101, 100);
  Poke(0x102, static_cast<uint8_t>(-28));
  Voice(0, 0x100, 0x100, 0x140, 256, 0);  // a quarter sample a frame
  out_.Clear();
  RunFrames(8);
  const float expected[] = {0, 25, 50, 75, 100, 68, 36, 4};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out_.right[i], expected[i] / 128 * kFull) << i;
}

TEST_F(Gf1Test, LoopsWrapWithTheOvershoot) {
  // byte at 0x200 + k is k, so the output names the address played.
  for (uint8_t k = 0; k < 32; ++k) Poke(0x200 + k, k);
  struct Case {
    const char* name;
    uint32_t pos;
    uint8_t control;
    std::vector<int> addresses;
  };
  const Case cases[] = {
      {"forward", 10, voicectl::kLoop, {10, 13, 16, 12, 15, 11, 14, 10, 13}},
      {"backward", 16, voicectl::kLoop | voicectl::kBackward, {16, 13, 10, 14, 11, 15, 12, 16, 13}},
      {"bidirectional", 10, voicectl::kLoop | voicectl::kBidirectional, {10, 13, 16, 15, 12, 11, 14, 17, 14}},
  };
  for (const Case& c : cases) {
    Voice(0, 0x200 + c.pos, 0x200 + 10, 0x200 + 17, 3 * 1024, c.control);
    out_.Clear();
    RunFrames(static_cast<int>(c.addresses.size()));
    for (size_t i = 0; i < c.addresses.size(); ++i) EXPECT_EQ(ByteAt(i), c.addresses[i]) << c.name << " frame " << i;
  }
  // The position register shows the wrapped position.
  Voice(0, 0x200 + 16, 0x200 + 10, 0x200 + 17, 3 * 1024, voicectl::kLoop);
  RunFrames(1);
  EXPECT_EQ(Position(), 0x200u + 12);
}

TEST_F(Gf1Test, OnceVoiceStopsAtItsEnd) {
  for (uint8_t k = 0; k < 8; ++k) Poke(0x300 + k, 40);
  Voice(3, 0x300, 0x300, 0x305, 2 * 1024, 0);
  out_.Clear();
  RunFrames(2);
  EXPECT_EQ(Read8(gf1reg::kReadVoice + gf1reg::kVoiceControl) & voicectl::kStopped, 0);
  RunFrames(1);  // 0x304 played, the step to 0x306 passes the end
  EXPECT_EQ(Read8(gf1reg::kReadVoice + gf1reg::kVoiceControl) & voicectl::kStopped, voicectl::kStopped);
  EXPECT_EQ(Position(), 0x305u);
  RunFrames(3);
  EXPECT_EQ(Position(), 0x305u);
  EXPECT_EQ(std::vector<float>(out_.right.begin(), out_.right.begin() + 3), std::vector<float>(3, 40 / 128.0f * kFull));
  EXPECT_EQ(std::vector<float>(out_.right.begin() + 3, out_.right.end()), std::vector<float>(3, 0.0f));
}

TEST_F(Gf1Test, VolumeRampTakesTheFramesItsRateImplies) {
  struct Case {
    uint8_t rate;
    uint16_t volume;  // register 09h
    uint8_t start, end, control;
    uint16_t final_volume;
    int frames;
  };
  const Case cases[] = {
      // SilentVolume up to the high byte of entry 63: 0x4E2 -> 0xDF0 in steps of 63.
      {0x3F, 0x4E20, 0x4E, 0xDF, 0x00, 0xDF00, 37},
      {0x7F, 0x4E20, 0x4E, 0xDF, 0x00, 0xDF00, 37 * 8},   // every 8th frame
      {0x81, 0x5000, 0x4F, 0xDF, 0x40, 0x4F00, 16 * 64},  // down by 1 every 64th frame
      {0xC2, 0x8100, 0x70, 0x80, 0x00, 0x8000, 512},      // past the end: one step brings it back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rate " << std::hex << int(c.rate));
    pc_.Out8(kBase + gf1port::kVoiceSelect, 5);
    Reg8(gf1reg::kRampRate, c.rate);
    Reg16(gf1reg::kVolume, c.volume);
    Reg8(gf1reg::kRampStart, c.start);
    Reg8(gf1reg::kRampEnd, c.end);
    Reg8(gf1reg::kRampControl, c.control);
    RunFrames(c.frames - 1);
    EXPECT_EQ(Read8(gf1reg::kReadVoice + gf1reg::kRampControl) & rampctl::kStopped, 0);
    EXPECT_NE(Read16(gf1reg::kReadVoice + gf1reg::kVolume), c.final_volume);
    RunFrames(1);
    EXPECT_EQ(Read8(gf1reg::kReadVoice + gf1reg::kRampControl) & rampctl::kStopped, rampctl::kStopped);
    EXPECT_EQ(Read16(gf1reg::kReadVoice + gf1reg::kVolume), c.final_volume);
  }
  // A ramp made faster while it waits for a 512-frame step goes on at the
  // new rate from the next frame: the first case's 37 frames.
  Reg8(gf1reg::kRampRate, 0xFF);
  Reg16(gf1reg::kVolume, 0x4E20);
  Reg8(gf1reg::kRampStart, 0x4E);
  Reg8(gf1reg::kRampEnd, 0xDF);
  Reg8(gf1reg::kRampControl, 0x00);
  RunFrames(300);
  EXPECT_EQ(Read16(gf1reg::kReadVoice + gf1reg::kVolume), 0x4E20);
  Reg8(gf1reg::kRampRate, 0x3F);
  RunFrames(37);
  EXPECT_EQ(Read16(gf1reg::kReadVoice + gf1reg::kVolume), 0xDF00);
}

TEST_F(Gf1Test, RampChangesTheLevelFrameByFrame) {
  for (uint32_t k = 0; k < 64; ++k) Poke(0x400 + k, 100);
  Voice(0, 0x400, 0x400, 0x440, 0, 0);  // fc 0: the voice holds its byte
  Reg16(gf1reg::kVolume, 0x8000);
  Reg8(gf1reg::kRampRate, 0x20);
  Reg8(gf1reg::kRampStart, 0x80);
  Reg8(gf1reg::kRampEnd, 0x84);
  Reg8(gf1reg::kRampControl, 0x00);
  out_.Clear();
  RunFrames(3);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(out_.right[i], 100 / 128.0f * Gf1Gain(0x800 + 32 * i)) << i;
}

TEST_F(Gf1Test, NoSoundInResetOrWithoutConverterOrLineOut) {
  for (uint32_t k = 0; k < 256; ++k) Poke(0x500 + k, 90);
  struct Case {
    const char* name;
    uint8_t reset, mix;
    bool voice_runs;
  };
  for (Case c : {Case{"in reset", 0, 0, false}, Case{"converter off", kResetRun, 0, true},
                 Case{"line out off", kResetRun | kResetDacEnable, kMixLineOutOff, true}}) {
    Reg8(gf1reg::kReset, kResetRun | kResetDacEnable);
    pc_.Out8(kBase + gf1port::kMixControl, 0);
    Voice(1, 0x500, 0x500, 0x5F0, 1024, 0);
    Reg8(gf1reg::kReset, c.reset);
    pc_.Out8(kBase + gf1port::kMixControl, c.mix);
    out_.Clear();
    RunFrames(10);
    EXPECT_EQ(out_.right, std::vector<float>(10, 0.0f)) << c.name;
    EXPECT_EQ(Position(), c.voice_runs ? 0x50Au : 0x500u) << c.name;
    EXPECT_EQ((Read8(gf1reg::kReadVoice + gf1reg::kVoiceControl) & voicectl::kStopped) != 0, !c.voice_runs) << c.name;
  }
  // Out of reset and with the output on, the same voice sounds.
  Reg8(gf1reg::kReset, kResetRun | kResetDacEnable);
  pc_.Out8(kBase + gf1port::kMixControl, kMixLineInOff);
  Voice(1, 0x500, 0x500, 0x5F0, 1024, 0);
  out_.Clear();
  RunFrames(1);
  EXPECT_FLOAT_EQ(out_.right[0], 90 / 128.0f * kFull);
}

TEST_F(Gf1Test, OutputRateFollowsTheActiveVoices) {
  struct Case {
    uint8_t value;
    uint32_t rate;
  };
  for (Case c : {Case{0xD3, 30870}, Case{0xCD, 44100}, Case{0x00, 44100}, Case{0xDF, 19294}, Case{0xD7, 25725}}) {
    Reg8(gf1reg::kActiveVoices, c.value);
    EXPECT_EQ(card_.OutputRate(), c.rate) << int(c.value);
    EXPECT_EQ(Read8(gf1reg::kReadVoice + gf1reg::kActiveVoices), c.value);
  }
  // One second of machine time after the change holds exactly one second of
  // frames at the new rate, and the sink is told the rate.
  Reg8(gf1reg::kActiveVoices, 0xD3);
  pc_.WaitUntil(pc_.Now() + 3);
  out_.Clear();
  const Time t0 = pc_.Now();
  Reg8(gf1reg::kActiveVoices, 0xCD);
  // The first frame at the new rate falls at the instant of the change.
  pc_.WaitUntil(t0 + 1);
  EXPECT_EQ(out_.right.size(), 1u);
  pc_.WaitUntil(t0 + kPicosPerSecond);
  EXPECT_EQ(out_.right.size(), 44100u);
  for (uint32_t rate : out_.rates) EXPECT_EQ(rate, 44100u);
}

TEST_F(Gf1Test, WriteTakesEffectAtItsInstant) {
  for (uint32_t k = 0; k < 64; ++k) Poke(0x600 + k, 50);
  const Time t0 = pc_.Now();
  Voice(2, 0x600, 0x600, 0x640, 0, 0);
  out_.Clear();
  // Frame 30870 after the epoch falls exactly one second after it; a write at
  // that instant reaches that frame and no earlier one.
  pc_.WaitUntil(t0 + kPicosPerSecond);
  Reg16(gf1reg::kVolume, 0);
  pc_.WaitUntil(t0 + kPicosPerSecond + 1);
  ASSERT_EQ(out_.right.size(), 30871u);
  EXPECT_GT(out_.right[30869], 0.0f);
  EXPECT_EQ(out_.right[30870], 0.0f);
}

TEST_F(Gf1Test, AddressInterruptIsReportedOnceThroughTheSourceRegister) {
  Voice(6, 0x700, 0x700, 0x702, 1024, voicectl::kIrqEnable);
  EXPECT_EQ(Read8(gf1reg::kIrqSource), 0xE0);
  RunFrames(2);
  EXPECT_EQ(pc_.In8(kBase + gf1port::kIrqStatus), 0x20);
  EXPECT_EQ(Read8(gf1reg::kReadVoice + gf1reg::kVoiceControl), voicectl::kIrqPending | voicectl::kIrqEnable | 1);
  EXPECT_EQ(Read8(gf1reg::kIrqSource), 0xA6);  // voice 6, wave interrupt (bit 6 clear)
  EXPECT_EQ(Read8(gf1reg::kIrqSource), 0xE0);
  EXPECT_EQ(pc_.In8(kBase + gf1port::kIrqStatus), 0x00);
}

TEST_F(Gf1Test, CardMemoryAndRegistersReadBack) {
  Poke(0xABCDE, 0x5A);
  EXPECT_EQ(card_.Memory()[0xABCDE], 0x5A);
  Reg16(gf1reg::kDramAddressLow, 0xBCDE);
  Reg8(gf1reg::kDramAddressHigh, 0x1A);  // only bits 19..16 count
  EXPECT_EQ(pc_.In8(kBase + gf1port::kDramData), 0x5A);

  pc_.Out8(kBase + gf1port::kVoiceSelect, 9);
  Reg16(gf1reg::kFrequency, 0x1234);
  Reg16(gf1reg::kLoopStartLow, 0xFFFF);  // loop fraction keeps bits 8..5
  Reg16(gf1reg::kEndHigh, 0x1ABC);
  Reg8(gf1reg::kPan, 12);
  Reg16(gf1reg::kAddressLow, 0x4321);
  pc_.Out8(kBase + gf1port::kVoiceSelect, 8);
  Reg16(gf1reg::kFrequency, 0x0400);
  pc_.Out8(kBase + gf1port::kVoiceSelect, 9);
  EXPECT_EQ(Read16(gf1reg::kReadVoice + gf1reg::kFrequency), 0x1234);
  EXPECT_EQ(Read16(gf1reg::kReadVoice + gf1reg::kLoopStartLow), 0xFFE0);
  EXPECT_EQ(Read16(gf1reg::kReadVoice + gf1reg::kEndHigh), 0x1ABC);
  EXPECT_EQ(Read8(gf1reg::kReadVoice + gf1reg::kPan), 12);
  EXPECT_EQ(Read16(gf1reg::kReadVoice + gf1reg::kAddressLow), 0x4321);
  // Byte reads of a word register: low byte at base + 104h, high at 105h.
  pc_.Out8(kBase + gf1port::kRegisterSelect, gf1reg::kReadVoice + gf1reg::kFrequency);
  EXPECT_EQ(pc_.In8(kBase + gf1port::kDataLow), 0x34);
  EXPECT_EQ(pc_.In8(kBase + gf1port::kDataHigh), 0x12);
  // A word register written a byte at a time takes the value with the high byte.
  pc_.Out8(kBase + gf1port::kRegisterSelect, gf1reg::kFrequency);
  pc_.Out8(kBase + gf1port::kDataLow, 0x78);
  EXPECT_EQ(Read16(gf1reg::kReadVoice + gf1reg::kFrequency), 0x1234);
  pc_.Out8(kBase + gf1port::kRegisterSelect, gf1reg::kFrequency);
  pc_.Out8(kBase + gf1port::kDataHigh, 0x56);
  EXPECT_EQ(Read16(gf1reg::kReadVoice + gf1reg::kFrequency), 0x5678);
}

TEST(Gf1Machine, AttachesAtTheConfiguredPortOnly) {
  Machine without(MachineConfig{.gus_present = false});
  EXPECT_EQ(without.gf1(), nullptr);
  EXPECT_EQ(without.In8(kDefaultGusPort + gf1port::kDramData), 0xFF);
  Machine pc(MachineConfig{.gus_port = 0x260});
  pc.Out8(0x260 + gf1port::kRegisterSelect, gf1reg::kDramAddressLow);
  pc.Out16(0x260 + gf1port::kDataLow, 0x0042);
  pc.Out8(0x260 + gf1port::kDramData, 0x77);
  EXPECT_EQ(pc.gf1()->Memory()[0x42], 0x77);
  EXPECT_EQ(pc.In8(0x220 + gf1port::kDramData), 0xFF);
}

// One program of card accesses: uploads, register writes by bytes and by
// words, a voice that plays, reads of every kind. What it reads back.
std::vector<uint16_t> CardProgram(Machine& pc) {
  const uint16_t b = kDefaultGusPort;
  auto reg8 = [&](uint8_t reg, uint8_t value) {
    pc.Out8(b + gf1port::kRegisterSelect, reg);
    pc.Out8(b + gf1port::kDataHigh, value);
  };
  auto reg16 = [&](uint8_t reg, uint16_t value) {
    pc.Out8(b + gf1port::kRegisterSelect, reg);
    pc.Out16(b + gf1port::kDataLow, value);
  };
  std::vector<uint16_t> reads;
  reg8(gf1reg::kReset, kResetRun | kResetDacEnable);
  for (uint32_t a = 0xFFF00; a < 0x100100; ++a) {  // across the wrap of 1 MiB
    reg16(gf1reg::kDramAddressLow, static_cast<uint16_t>(a));
    reg8(gf1reg::kDramAddressHigh, static_cast<uint8_t>(a >> 16));
    pc.Out8(b + gf1port::kDramData, static_cast<uint8_t>(a * 7));
  }
  pc.Out8(b + gf1port::kRegisterSelect, gf1reg::kDramAddressLow);  // a word register a byte at a time
  pc.Out8(b + gf1port::kDataLow, 0x34);
  pc.Out8(b + gf1port::kDataHigh, 0x12);
  reg8(gf1reg::kDramAddressHigh, 0xF0);  // only bits 19..16 count
  reads.push_back(pc.In8(b + gf1port::kDramData));
  pc.Out8(b + gf1port::kVoiceSelect, 3);
  reg16(gf1reg::kAddressHigh, 0x1FFE);
  reg16(gf1reg::kEndHigh, 0x1FFF);
  reg16(gf1reg::kLoopStartHigh, 0x1FFE);
  reg16(gf1reg::kFrequency, 0x0C00);
  reg16(gf1reg::kVolume, 0xF000);
  reg8(gf1reg::kVoiceControl, voicectl::kLoop | voicectl::kIrqEnable);
  pc.WaitUntil(pc.Now() + kPicosPerSecond / 100);
  reads.push_back(pc.In8(b + gf1port::kIrqStatus));
  for (uint8_t reg : {gf1reg::kAddressHigh, gf1reg::kAddressLow, gf1reg::kVolume, gf1reg::kVoiceControl}) {
    pc.Out8(b + gf1port::kRegisterSelect, gf1reg::kReadVoice + reg);
    reads.push_back(pc.In16(b + gf1port::kDataLow));
    reads.push_back(pc.In8(b + gf1port::kDataLow));
    reads.push_back(pc.In8(b + gf1port::kDataHigh));
  }
  reads.push_back(pc.In8(b + gf1port::kVoiceSelect));
  reads.push_back(pc.In8(b + gf1port::kRegisterSelect));
  reads.push_back(pc.In8(b + gf1port::kMixControl));
  return reads;
}

TEST(Gf1Machine, TheBusWatchedOrNotTheCardAnswersAlike) {
  // The machine calls the card directly while nothing observes the bus, and
  // through the bus while something does.
  Machine direct, watched;
  Capture direct_out, watched_out;
  direct.gf1()->SetSink(&direct_out);
  watched.gf1()->SetSink(&watched_out);
  size_t seen = 0;
  watched.Ports().SetObserver([&](const PortAccess&) { ++seen; });
  EXPECT_EQ(CardProgram(direct), CardProgram(watched));
  EXPECT_GT(seen, 0u);
  EXPECT_TRUE(
      std::equal(direct.gf1()->Memory().begin(), direct.gf1()->Memory().end(), watched.gf1()->Memory().begin()));
  EXPECT_EQ(direct_out.right, watched_out.right);
  EXPECT_EQ(direct_out.left, watched_out.left);
  EXPECT_FALSE(direct_out.right.empty());
}

TEST(Gf1Machine, BatchedFramesAreTheFramesOfEveryStep) {
  // A card that holds frames back gives the same frames, held only while
  // nothing but the clock moves and fewer than the batch are due; across
  // a change of the active voices (a new frame clock) too.
  Machine every, batched;
  Capture every_out, batched_out;
  every.gf1()->SetSink(&every_out);
  batched.gf1()->SetSink(&batched_out);
  constexpr int kBatch = 37;
  batched.gf1()->SetBatchFrames(kBatch);
  CardProgram(every);
  CardProgram(batched);
  for (Machine* pc : {&every, &batched}) {
    pc->Out8(kDefaultGusPort + gf1port::kRegisterSelect, gf1reg::kActiveVoices);
    pc->Out8(kDefaultGusPort + gf1port::kDataHigh, 0xDF);  // 32 voices: 19294 Hz
  }
  const Time frame = TickTime(0, 1, kGf1SlotRate, 32);
  const size_t before = batched_out.left.size();
  for (Time t = frame; t < kBatch * frame; t += frame) batched.WaitUntil(batched.Now() + frame);
  EXPECT_EQ(batched_out.left.size(), before) << "held while fewer than the batch are due";
  batched.WaitUntil(batched.Now() + 2 * frame);
  EXPECT_GT(batched_out.left.size(), before) << "a batch due is rendered at the step";
  every.WaitUntil(batched.Now() + kPicosPerSecond / 50);
  batched.WaitUntil(batched.Now() + kPicosPerSecond / 50);
  batched.gf1()->AdvanceTo(batched.Now());
  EXPECT_EQ(batched_out.left, every_out.left);
  EXPECT_EQ(batched_out.right, every_out.right);
}

TEST(Gf1Machine, WatchedOrNotACardThatHoldsFramesBackRendersAlikeAcrossWaitsAndInterrupts) {
  // In virtual time the machine writes straight to a card that is up to
  // date with its clock, and through the bus to one that held frames back
  // at the last step. A card written through the bus throughout (watched)
  // gives the same frames in the same runs, whatever the waits between the
  // writes, the batch and the writes of an interrupt handler.
  const Time frame = TickTime(0, 1, kGf1SlotRate, kGf1MinActiveVoices);
  const Time waits[] = {0, frame / 3, frame, 5 * frame, 36 * frame, 37 * frame + 1, 200 * frame};
  for (int batch : {0, 37, 1024}) {
    Machine direct, watched;
    Capture direct_out, watched_out;
    std::vector<uint16_t> reads[2];
    watched.Ports().SetObserver([](const PortAccess&) {});
    int i = 0;
    for (Machine* pc : {&direct, &watched}) {
      Capture& out = pc == &direct ? direct_out : watched_out;
      pc->gf1()->SetSink(&out);
      pc->gf1()->SetBatchFrames(batch);
      const uint16_t b = kDefaultGusPort;
      auto reg16 = [pc](uint8_t reg, uint16_t value) {
        pc->Out8(kDefaultGusPort + gf1port::kRegisterSelect, reg);
        pc->Out16(kDefaultGusPort + gf1port::kDataLow, value);
      };
      uint8_t pan = 0;
      pc->SetVector(kIrqBaseVector, [pc, &pan] {
        pc->Out8(kDefaultGusPort + gf1port::kRegisterSelect, gf1reg::kPan);
        pc->Out8(kDefaultGusPort + gf1port::kDataHigh, pan++ & kPanMask);
        pc->Out8(kPicCommandPort, kEndOfInterrupt);
      });
      pc->Out8(kPitControlPort, 0x36);  // about 1000 Hz
      pc->Out8(kPitChannel0Port, 1193 & 0xFF);
      pc->Out8(kPitChannel0Port, 1193 >> 8);
      reads[i] = CardProgram(*pc);  // leaves voice 3 playing a loop
      for (int k = 0; k < 60; ++k) {
        // Voice 3 stays selected: the first write after a wait, here and in
        // the handler, is one the machine may take straight.
        pc->WaitUntil(pc->Now() + waits[k % std::size(waits)]);
        reg16(gf1reg::kFrequency, static_cast<uint16_t>(0x0400 + 0x40 * k));
        reg16(gf1reg::kVolume, static_cast<uint16_t>(0xA000 + 0x100 * (k % 64)));
        // A byte of what the voice plays.
        reg16(gf1reg::kDramAddressLow, static_cast<uint16_t>(0xFFF00 + 3 * k));
        pc->Out8(b + gf1port::kRegisterSelect, gf1reg::kDramAddressHigh);
        pc->Out8(b + gf1port::kDataHigh, 0x0F);
        pc->Out8(b + gf1port::kDramData, static_cast<uint8_t>(0x80 + k));
        reads[i].push_back(pc->In8(b + gf1port::kDramData));
      }
      pc->gf1()->AdvanceTo(pc->Now());
      ++i;
    }
    EXPECT_EQ(reads[0], reads[1]) << "batch " << batch;
    EXPECT_EQ(direct_out.left, watched_out.left) << "batch " << batch;
    EXPECT_EQ(direct_out.right, watched_out.right) << "batch " << batch;
    EXPECT_EQ(direct_out.rates.size(), watched_out.rates.size()) << "the same runs of frames, batch " << batch;
    EXPECT_GT(direct.InterruptCount(), 30);
    EXPECT_TRUE(
        std::equal(direct.gf1()->Memory().begin(), direct.gf1()->Memory().end(), watched.gf1()->Memory().begin()));
  }
}

TEST(Gf1Machine, ACardTakenAwayLeavesItsPortsToNobody) {
  Machine pc(MachineConfig{.gus_present = false});
  {
    Gf1 card(pc, 0x240);
    pc.Out8(0x240 + gf1port::kVoiceSelect, 5);
    EXPECT_EQ(pc.In8(0x240 + gf1port::kVoiceSelect), 5);
  }
  for (uint16_t offset : {gf1port::kMixControl, gf1port::kIrqStatus, gf1port::kVoiceSelect, gf1port::kDramData})
    EXPECT_EQ(pc.In8(0x240 + offset), 0xFF) << offset;
}

// Keeps the last byte written to it and answers every read with 0x5A.
struct Latch : PortDevice {
  uint8_t last = 0;
  uint8_t In8(uint16_t) override { return 0x5A; }
  void Out8(uint16_t, uint8_t value) override { last = value; }
};

TEST(Gf1Machine, ADeviceAttachedOverTheCardsPortsTakesTheirAccesses) {
  Machine pc;
  Latch latch;
  pc.Ports().Attach(kDefaultGusPort + gf1port::kDramData, 1, &latch);
  pc.Out8(kDefaultGusPort + gf1port::kDramData, 0x77);
  EXPECT_EQ(latch.last, 0x77);
  EXPECT_EQ(pc.In8(kDefaultGusPort + gf1port::kDramData), 0x5A);
  EXPECT_EQ(pc.gf1()->Memory()[0], 0);
  pc.Ports().Detach(&latch);
  pc.Out8(kDefaultGusPort + gf1port::kDramData, 0x66);  // nobody answers there now
  EXPECT_EQ(pc.gf1()->Memory()[0], 0);
  EXPECT_EQ(pc.In8(kDefaultGusPort + gf1port::kDramData), 0xFF);
  pc.Out8(kDefaultGusPort + gf1port::kDataLow, 0x12);  // the card's other ports still go to it
  pc.Out8(kDefaultGusPort + gf1port::kRegisterSelect, gf1reg::kDramAddressLow);
  EXPECT_EQ(pc.In8(kDefaultGusPort + gf1port::kRegisterSelect), gf1reg::kDramAddressLow);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// What of the card an upload leaves behind, read through its ports: the
// register select, the DRAM address registers, the byte at that address,
// and the data latch (a word register completed by a high byte alone).
struct UploadTrace {
  std::vector<uint8_t> memory;
  uint8_t select = 0, high = 0, at_address = 0;
  uint16_t low = 0, latched = 0;
};

UploadTrace Trace(Machine& pc) {
  const uint16_t base = kDefaultGusPort;
  UploadTrace t;
  t.memory.assign(pc.gf1()->Memory().begin(), pc.gf1()->Memory().end());
  t.select = pc.In8(base + gf1port::kRegisterSelect);
  t.at_address = pc.In8(base + gf1port::kDramData);
  pc.Out8(base + gf1port::kRegisterSelect, gf1reg::kDramAddressLow);
  t.low = pc.In16(base + gf1port::kDataLow);
  pc.Out8(base + gf1port::kRegisterSelect, gf1reg::kDramAddressHigh);
  t.high = pc.In8(base + gf1port::kDataHigh);
  pc.Out8(base + gf1port::kRegisterSelect, gf1reg::kFrequency);
  pc.Out8(base + gf1port::kDataHigh, 0x12);
  pc.Out8(base + gf1port::kRegisterSelect, gf1reg::kReadVoice + gf1reg::kFrequency);
  t.latched = pc.In16(base + gf1port::kDataLow);
  return t;
}

// An upload taken by the card in one call leaves it as the same port writes
// made one by one do (an observer on the bus has them made one by one), at
// the end of card memory too, where addresses wrap; an upload to a port
// where the card does not answer reaches nothing.
TEST(Gf1Upload, InOneCallTheCardIsLeftAsByItsPortWritesOneByOne) {
  std::vector<uint8_t> bytes(300);
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k * 7 + 3);
  struct Case {
    uint16_t base;
    uint32_t address;
    size_t count;
  };
  for (const Case& c :
       {Case{kDefaultGusPort, 0x1234, 300}, Case{kDefaultGusPort, 0xFFF80, 300}, Case{kDefaultGusPort, 0x1FFFFE, 5},
        Case{kDefaultGusPort, 0x500, 1}, Case{static_cast<uint16_t>(kDefaultGusPort + 0x20), 0x1234, 300}}) {
    SCOPED_TRACE(std::to_string(c.base) + " " + std::to_string(c.address) + " " + std::to_string(c.count));
    Machine direct, one_by_one;
    int writes = 0;
    one_by_one.Ports().SetObserver([&writes](const PortAccess& a) {
      if (a.kind == PortAccess::Out8 || a.kind == PortAccess::Out16) ++writes;
    });
    direct.OutCardUpload(c.base, c.address, bytes.data(), c.count);
    one_by_one.OutCardUpload(c.base, c.address, bytes.data(), c.count);
    one_by_one.Ports().SetObserver(nullptr);
    EXPECT_EQ(writes, static_cast<int>(5 * c.count));
    const UploadTrace a = Trace(direct), b = Trace(one_by_one);
    EXPECT_TRUE(a.memory == b.memory);
    EXPECT_EQ(a.select, b.select);
    EXPECT_EQ(a.at_address, b.at_address);
    EXPECT_EQ(a.low, b.low);
    EXPECT_EQ(a.high, b.high);
    EXPECT_EQ(a.latched, b.latched);
    if (c.base != kDefaultGusPort) {
      EXPECT_TRUE(std::all_of(a.memory.begin(), a.memory.end(), [](uint8_t m) { return m == 0; }));
    }
  }
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Without a card, an upload reaches whatever else answers at those ports,
// write by write; with nothing there it changes nothing.
TEST(Gf1Upload, WithoutACardTheWritesReachWhatElseIsThere) {
  struct Counter : PortDevice {
    int writes = 0;
    uint8_t In8(uint16_t) override { return 0xFF; }
    void Out8(uint16_t, uint8_t) override { ++writes; }
  };
  const std::vector<uint8_t> bytes(100, 0x5A);
  Machine nothing_there(MachineConfig{.gus_present = false});
  nothing_there.OutCardUpload(kDefaultGusPort, 0, bytes.data(), bytes.size());
  EXPECT_EQ(nothing_there.In8(kDefaultGusPort + gf1port::kDramData), 0xFF);

  Machine other(MachineConfig{.gus_present = false});
  Counter counter;
  other.Ports().Attach(kDefaultGusPort + gf1port::kSynthesiserBlock, gf1port::kBlockPorts, &counter);
  other.OutCardUpload(kDefaultGusPort, 0, bytes.data(), bytes.size());
  EXPECT_EQ(counter.writes, static_cast<int>(6 * bytes.size()));  // the 16-bit write as two byte writes
  other.Ports().Detach(&counter);
}

}  // namespace
}  // namespace platform
