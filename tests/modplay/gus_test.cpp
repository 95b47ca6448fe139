/*
 * Runs the driver's card operations on a machine whose port traffic is recorded and compares that
 * traffic, access by access and in order, with a list built through Expected. Values of reads are
 * cleared before the comparison. The frequency, volume and pan tables are checked by their results
 * instead, and the copied register map at compile time. Reading a position back needs chosen
 * answers, so a small device stands in for the card there.
 */
#include "modplay/gus.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "platform/gf1.h"
#include "tests/modplay/support/gus_traffic.h"

namespace modplay {
namespace {

// The driver's copy of the card's register map says what the card model
// says, name for name.
#define ORB_SAME_AS_THE_CARD(name) static_assert(modplay::name == platform::name, #name)
ORB_SAME_AS_THE_CARD(gf1port::kMixControl);
ORB_SAME_AS_THE_CARD(gf1port::kIrqStatus);
ORB_SAME_AS_THE_CARD(gf1port::kVoiceSelect);
ORB_SAME_AS_THE_CARD(gf1port::kRegisterSelect);
ORB_SAME_AS_THE_CARD(gf1port::kDataLow);
ORB_SAME_AS_THE_CARD(gf1port::kDataHigh);
ORB_SAME_AS_THE_CARD(gf1port::kDramData);
ORB_SAME_AS_THE_CARD(gf1reg::kVoiceControl);
ORB_SAME_AS_THE_CARD(gf1reg::kFrequency);
ORB_SAME_AS_THE_CARD(gf1reg::kLoopStartHigh);
ORB_SAME_AS_THE_CARD(gf1reg::kLoopStartLow);
ORB_SAME_AS_THE_CARD(gf1reg::kEndHigh);
ORB_SAME_AS_THE_CARD(gf1reg::kEndLow);
ORB_SAME_AS_THE_CARD(gf1reg::kRampRate);
ORB_SAME_AS_THE_CARD(gf1reg::kRampStart);
ORB_SAME_AS_THE_CARD(gf1reg::kRampEnd);
ORB_SAME_AS_THE_CARD(gf1reg::kVolume);
ORB_SAME_AS_THE_CARD(gf1reg::kAddressHigh);
ORB_SAME_AS_THE_CARD(gf1reg::kAddressLow);
ORB_SAME_AS_THE_CARD(gf1reg::kPan);
ORB_SAME_AS_THE_CARD(gf1reg::kRampControl);
ORB_SAME_AS_THE_CARD(gf1reg::kActiveVoices);
ORB_SAME_AS_THE_CARD(gf1reg::kDmaControl);
ORB_SAME_AS_THE_CARD(gf1reg::kDmaStart);
ORB_SAME_AS_THE_CARD(gf1reg::kDramAddressLow);
ORB_SAME_AS_THE_CARD(gf1reg::kDramAddressHigh);
ORB_SAME_AS_THE_CARD(gf1reg::kTimerControl);
ORB_SAME_AS_THE_CARD(gf1reg::kTimer1Count);
ORB_SAME_AS_THE_CARD(gf1reg::kTimer2Count);
ORB_SAME_AS_THE_CARD(gf1reg::kSamplingFrequency);
ORB_SAME_AS_THE_CARD(gf1reg::kSamplingControl);
ORB_SAME_AS_THE_CARD(gf1reg::kJoystickTrim);
ORB_SAME_AS_THE_CARD(gf1reg::kReset);
ORB_SAME_AS_THE_CARD(gf1reg::kReadVoice);
ORB_SAME_AS_THE_CARD(gf1reg::kIrqSource);
ORB_SAME_AS_THE_CARD(voicectl::kStopped);
ORB_SAME_AS_THE_CARD(voicectl::kStop);
ORB_SAME_AS_THE_CARD(voicectl::k16Bit);
ORB_SAME_AS_THE_CARD(voicectl::kLoop);
ORB_SAME_AS_THE_CARD(voicectl::kBidirectional);
ORB_SAME_AS_THE_CARD(voicectl::kIrqEnable);
ORB_SAME_AS_THE_CARD(voicectl::kBackward);
ORB_SAME_AS_THE_CARD(voicectl::kIrqPending);
ORB_SAME_AS_THE_CARD(rampctl::kStopped);
ORB_SAME_AS_THE_CARD(rampctl::kStop);
ORB_SAME_AS_THE_CARD(rampctl::kRollover);
ORB_SAME_AS_THE_CARD(rampctl::kLoop);
ORB_SAME_AS_THE_CARD(rampctl::kBidirectional);
ORB_SAME_AS_THE_CARD(rampctl::kIrqEnable);
ORB_SAME_AS_THE_CARD(rampctl::kDecreasing);
ORB_SAME_AS_THE_CARD(rampctl::kIrqPending);
ORB_SAME_AS_THE_CARD(kRampIncrementMask);
ORB_SAME_AS_THE_CARD(kRampRateShift);
ORB_SAME_AS_THE_CARD(kActiveVoicesMask);
ORB_SAME_AS_THE_CARD(kActiveVoicesFixedBits);
ORB_SAME_AS_THE_CARD(kPanMask);
ORB_SAME_AS_THE_CARD(kDramAddressHighMask);
ORB_SAME_AS_THE_CARD(kResetRun);
ORB_SAME_AS_THE_CARD(kResetDacEnable);
ORB_SAME_AS_THE_CARD(kResetIrqEnable);
ORB_SAME_AS_THE_CARD(kMixLineInOff);
ORB_SAME_AS_THE_CARD(kMixLineOutOff);
ORB_SAME_AS_THE_CARD(kMixMicInOn);
ORB_SAME_AS_THE_CARD(kMixLatchesOn);
ORB_SAME_AS_THE_CARD(irqstatus::kWave);
ORB_SAME_AS_THE_CARD(irqstatus::kRamp);
ORB_SAME_AS_THE_CARD(irqsource::kVoiceMask);
ORB_SAME_AS_THE_CARD(irqsource::kNoRamp);
ORB_SAME_AS_THE_CARD(irqsource::kNoWave);
ORB_SAME_AS_THE_CARD(irqsource::kAlwaysSet);
ORB_SAME_AS_THE_CARD(irqsource::kNone);
#undef ORB_SAME_AS_THE_CARD

using platform::PortAccess;
using testing::PortRecorder;

// The port traffic an operation must produce. Values of reads are not
// compared (they are whatever the card answers).
struct Expected {
  uint16_t base;
  std::vector<PortAccess> v;

  uint16_t P(uint16_t off) const { return static_cast<uint16_t>(base + off); }
  Expected& Out(uint16_t off, uint8_t value) {
    v.push_back({PortAccess::Out8, P(off), value});
    return *this;
  }
  Expected& In(uint16_t off) {
    // The 0 matches what WithoutReadValues puts in place of a recorded answer.
    v.push_back({PortAccess::In8, P(off), 0});
    return *this;
  }
  Expected& W8(uint8_t reg, uint8_t value) { return Out(0x103, reg).Out(0x105, value); }
  Expected& W16(uint8_t reg, uint16_t value) {
    Out(0x103, reg);
    // A word is expected as one 16-bit access at 0x104; two byte writes to 0x104 and 0x105 would
    // not compare equal.
    v.push_back({PortAccess::Out16, P(0x104), value});
    return *this;
  }
  Expected& R8(uint8_t reg) { return Out(0x103, reg).In(0x105); }
  Expected& R16(uint8_t reg) {
    Out(0x103, reg);
    v.push_back({PortAccess::In16, P(0x104), 0});
    return *this;
  }
  Expected& Delay() {
    // The number of reads is compared too, so a change to the driver's delay has to be repeated
    // here.
    for (int i = 0; i < 6; ++i) In(0x000);
    return *this;
  }
  Expected& Voice(uint8_t voice) { return Out(0x102, voice); }
};

std::vector<PortAccess> WithoutReadValues(std::vector<PortAccess> v) {
  for (auto& a : v)
    if (a.kind == PortAccess::In8 || a.kind == PortAccess::In16) a.value = 0;
  return v;
}

// The port is 0x200 plus 16 times the distance of the second character from '0'. A '4' gives
// 0x240; 'A' lies 17 after '0', so it gives 0x200 + 0x110 = 0x310. Without a comma in fourth
// place, or with the variable unset, the result is 0x220.
TEST(GusBasePort, TakesTheSecondCharacterWhenTheFourthIsAComma) {
  struct Case {
    std::optional<std::string> ultrasnd;
    uint16_t port;
  } cases[] = {
      {"240,1,1,5,5", 0x240},
      {"260,3,3,7,7", 0x260},
      {"2A0,1,1,5,5", 0x310},  // not range-tested
      {"", 0x220},
      {std::nullopt, 0x220},
      {"220", 0x220},
      {"240", 0x220},
      {"24,0,1", 0x220},
      {"2/0,1", 0x1F0},  // '/' is '0' - 1
  };
  for (const auto& c : cases) {
    platform::Machine pc;
    if (c.ultrasnd) pc.env().Set("ULTRASND", *c.ultrasnd);
    GusState gus;
    // No case expects this value, so even the default 0x220 must have been written by the call.
    gus.GusBasePort = 0x1234;
    GusFindBasePort(pc, gus);
    EXPECT_EQ(gus.GusBasePort, c.port) << c.ultrasnd.value_or("(unset)");
  }
}

TEST(FrequencyTable, RoundsTheCardValueOfEachPeriod) {
  GusState gus;
  gus.FrequencyTable.fill(0xFFFF);
  BuildFrequencyTable(gus);
  struct Case {
    uint16_t period, fc;
  } cases[] = {{108, 1094}, {428, 276}, {856, 138}, {907, 130}, {107, 0}, {0, 0}, {908, 130}};
  for (const auto& c : cases) EXPECT_EQ(gus.FrequencyTable[c.period], c.fc) << c.period;
  for (uint16_t p = 0; p < 108; ++p) ASSERT_EQ(gus.FrequencyTable[p], 0) << p;
  // Starts at 109 because the step from 107 to 108 goes up, from 0 to 1094; after that a longer
  // period may not give a higher value.
  for (uint16_t p = 109; p <= 908; ++p) ASSERT_LE(gus.FrequencyTable[p], gus.FrequencyTable[p - 1]) << p;
}

// The index is volume times master over 64, with halves rounded up: 63 x 48 / 64 = 47.25 gives 47,
// 1 x 32 / 64 = 0.5 gives 1, and 1 x 31 / 64 = 0.48 gives 0.
TEST(VolumeScaling, IndexIsRoundedProductOfVolumeAndMaster) {
  struct Case {
    uint16_t v, m, index;
  } cases[] = {{63, 48, 47}, {1, 32, 1}, {63, 64, 63}, {40, 64, 40}, {0, 64, 0}, {63, 0, 0}, {1, 31, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(GusVolumeIndex(c.v, c.m), c.index) << c.v << " x " << c.m;
    EXPECT_EQ(GusCardVolume(c.v, c.m), VolumeTable[c.index]);
  }
  EXPECT_EQ(SilentVolume, 0x4E20);
}

// One operation and the traffic it must produce at base port 0x240.
struct OperationCase {
  const char* name;
  std::function<void(platform::Machine&, const GusState&)> run;
  std::function<void(Expected&)> expect;
};

TEST(GusOperations, WriteTheirFixedPortSequences) {
  // Card addresses are split over two words: the bits from 7 up, then the low 7 bits shifted left
  // by 9. Position 0x12345 gives 0x0246 and 0x45 << 9 = 0x8A00. Ramps take just the high bytes of
  // the two volumes, the lower in 0x07 and the higher in 0x08 whichever way the ramp runs; 0x40 in
  // 0x0D turns it downward. With equal high bytes, as from 0xDF30 to 0xDF80, there is nothing to
  // ramp and the full word is written at once.
  const OperationCase cases[] = {
      {"select voice", [](auto& pc, auto& g) { GusSelectVoice(pc, g, 17); }, [](Expected& e) { e.Voice(17); }},
      {"stop voice", [](auto& pc, auto& g) { GusStopVoice(pc, g); }, [](Expected& e) { e.W8(0x00, 3).Delay(); }},
      {"halt voice", [](auto& pc, auto& g) { GusHaltVoice(pc, g); }, [](Expected& e) { e.W8(0x00, 3).W8(0x0D, 3); }},
      {"set position", [](auto& pc, auto& g) { GusSetPosition(pc, g, 0x12345); },
       [](Expected& e) { e.W16(0x0A, 0x0246).W16(0x0B, 0x8A00).Delay(); }},
      {"set loop", [](auto& pc, auto& g) { GusSetLoop(pc, g, 0x00081, 0xFFFFF); },
       [](Expected& e) { e.W16(0x04, 0x1FFF).W16(0x05, 0xFE00).W16(0x02, 0x0001).W16(0x03, 0x0200); }},
      {"start voice", [](auto& pc, auto& g) { GusStartVoice(pc, g, 8); }, [](Expected& e) { e.W8(0x00, 8).Delay(); }},
      {"set frequency", [](auto& pc, auto& g) { GusSetFrequency(pc, g, 276); }, [](Expected& e) { e.W16(0x01, 276); }},
      {"set volume", [](auto& pc, auto& g) { GusSetVolume(pc, g, 0xD900); },
       [](Expected& e) { e.W8(0x0D, 3).W16(0x09, 0xD900); }},
      {"set pan", [](auto& pc, auto& g) { GusSetPan(pc, g, 6); }, [](Expected& e) { e.W8(0x0C, 6); }},
      {"poke byte", [](auto& pc, auto& g) { GusPokeByte(pc, g, 0xABCDE, 0x5A); },
       [](Expected& e) { e.W16(0x43, 0xBCDE).W8(0x44, 0x0A).Out(0x107, 0x5A); }},
      {"poke wraps at 1 MiB", [](auto& pc, auto& g) { GusPokeByte(pc, g, 0x100003, 1); },
       [](Expected& e) { e.W16(0x43, 0x0003).W8(0x44, 0x00).Out(0x107, 1); }},
      {"read position", [](auto& pc, auto& g) { GusReadPosition(pc, g); }, [](Expected& e) { e.R16(0x8A).R16(0x8B); }},
      {"mix control", [](auto& pc, auto& g) { GusWriteMixControl(pc, g); }, [](Expected& e) { e.Out(0x000, 1); }},
      // Volume changes between entries 61 (0xDE90), 62 (0xDF30) and 63 (0xDF80).
      {"62 to 63: same high byte, direct", [](auto& pc, auto& g) { GusApplyVolumeChange(pc, g, 62, 63, 64); },
       [](Expected& e) { e.W8(0x0D, 3).W16(0x09, 0xDF80); }},
      {"61 to 62: ramp up", [](auto& pc, auto& g) { GusApplyVolumeChange(pc, g, 61, 62, 64); },
       [](Expected& e) { e.W8(0x0D, 3).W8(0x07, 0xDE).W8(0x08, 0xDF).W8(0x0D, 0x00); }},
      {"62 to 61: ramp down", [](auto& pc, auto& g) { GusApplyVolumeChange(pc, g, 62, 61, 64); },
       [](Expected& e) { e.W8(0x0D, 3).W8(0x07, 0xDE).W8(0x08, 0xDF).W8(0x0D, 0x40); }},
      {"unchanged volume is written directly", [](auto& pc, auto& g) { GusApplyVolumeChange(pc, g, 40, 40, 64); },
       [](Expected& e) { e.W8(0x0D, 3).W16(0x09, VolumeTable[40]); }},
      {"master volume scales both ends", [](auto& pc, auto& g) { GusApplyVolumeChange(pc, g, 63, 0, 48); },
       [](Expected& e) { e.W8(0x0D, 3).W8(0x07, 0x4E).W8(0x08, 0xD8).W8(0x0D, 0x40); }},
      {"6-channel pan positions", [](auto& pc, auto& g) { GusWritePanPositions(pc, g, 6); },
       [](Expected& e) {
         // Six channels fill the first six entries and the other ten voices get 7. All 16 are
         // written, so voice 15 stays selected.
         const uint8_t pans[16] = {6, 6, 8, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
         for (uint8_t k = 0; k < 16; ++k) e.Voice(k).W8(0x0C, pans[k]);
       }},
  };
  for (const auto& c : cases) {
    // A fresh machine per case keeps one operation's register state out of the next. Its card and
    // the driver state must agree on the port.
    platform::Machine pc(platform::MachineConfig{.gus_port = 0x240});
    GusState gus;
    gus.GusBasePort = 0x240;
    PortRecorder rec(pc);
    c.run(pc, gus);
    Expected e{0x240, {}};
    c.expect(e);
    EXPECT_EQ(WithoutReadValues(rec.accesses), e.v) << c.name;
  }
}

TEST(GusOperations, PanRowsFollowTheChannelCount) {
  EXPECT_EQ(PanTableRow(4), (std::array<uint8_t, 16>{6, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}));
  EXPECT_EQ(PanTableRow(8), (std::array<uint8_t, 16>{6, 6, 8, 8, 8, 8, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7}));
  // A count of 5 has no row of its own and gets the one for 4.
  EXPECT_EQ(PanTableRow(5), PanTableRow(4));
}

// Answers the position registers like a voice at card address 0x12345.
class PositionCard : public platform::PortDevice {
 public:
  uint8_t In8(uint16_t) override { return 0; }
  void Out8(uint16_t port, uint8_t value) override {
    if (port == 0x323) reg_ = value;
  }
  uint16_t In16(uint16_t) override {
    // 0x0246 << 7 is 0x12300 and the top 7 bits of 0x8BFF are 0x45, together 0x12345. The low 9
    // bits are set, so a result that let them through would differ.
    if (reg_ == 0x8A) return 0x0246;
    if (reg_ == 0x8B) return 0x8A00 | 0x01FF;  // fraction bits are ignored
    return 0;
  }

 private:
  uint8_t reg_ = 0;
};

TEST(GusOperations, ReadPositionGivesTheLow16BitsOfTheAddress) {
  platform::Machine pc(platform::MachineConfig{.gus_present = false});
  PositionCard card;
  // Two ranges are needed because the select and data registers lie 0x100 above the base. The
  // GusState below is used as constructed, so its starting base port has to be 0x220.
  pc.Ports().Attach(0x220, 16, &card);
  pc.Ports().Attach(0x320, 16, &card);
  GusState gus;
  EXPECT_EQ(GusReadPosition(pc, gus), 0x2345);
}

TEST(GusResetCard, SilencesEveryVoiceWithInterruptsHeldOff) {
  platform::Machine pc(platform::MachineConfig{.gus_port = 0x260});
  GusState gus;
  gus.GusBasePort = 0x260;
  std::vector<PortAccess> seen;
  bool enabled_during = false;
  // The interrupt flag is sampled at each access, and the OR keeps one enabled moment from being
  // hidden by later ones.
  pc.Ports().SetObserver([&](const PortAccess& a) {
    seen.push_back(a);
    enabled_during = enabled_during || pc.InterruptsEnabled();
  });
  GusResetCard(pc, gus);
  // The observer refers to locals that are destroyed before pc, so it comes off first.
  pc.Ports().SetObserver(nullptr);

  Expected e{0x260, {}};
  // The reset register goes to 0 and then 1, with a delay after each; it gets 3 once the voices
  // are stopped.
  e.Out(0x000, 3).W8(0x4C, 0).Delay().W8(0x4C, 1).Delay();
  e.W8(0x41, 0).W8(0x45, 0).W8(0x49, 0).W8(0x0E, 0xD3);
  e.In(0x006).R8(0x41).R8(0x49).R8(0x8F);
  // All 32 voices are stopped, from 31 down to 0, while the volume loop further on covers voices 0
  // to 19.
  for (int v = 31; v >= 0; --v) e.Voice(static_cast<uint8_t>(v)).W8(0x00, 3).W8(0x0D, 3);
  // The status registers are read a second time after the voices stop and before 3 goes to the
  // reset register; moving either read would fail the comparison.
  e.R8(0x41).R8(0x49).R8(0x8F).W8(0x4C, 3);
  for (uint8_t v = 0; v < 20; ++v) e.Voice(v).W8(0x06, 0x3F).W16(0x09, 0x4E20);
  e.Out(0x000, 0);
  EXPECT_EQ(WithoutReadValues(seen), e.v);
  EXPECT_FALSE(enabled_during);
  EXPECT_TRUE(pc.InterruptsEnabled());
}

}  // namespace
}  // namespace modplay
