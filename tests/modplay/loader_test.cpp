#include "modplay/loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "modplay/player.h"
#include "tests/modplay/support/gus_traffic.h"
#include "tests/support/mod_builder.h"

namespace modplay {
namespace {

namespace fs = std::filesystem;
using testing::CardMemoryRecorder;
using testing::ModBuilder;
using testing::ModSampleHeader;
using testing::SampleBytes;

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(::testing::TempDir()) /
              ("gus-loader-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Writes the file and loads it on a fresh machine, recording card memory.
  void Load(const std::vector<uint8_t>& bytes, size_t dos_budget = platform::DosMemory::kDefaultBudget) {
    testing::WriteFile(folder_ / "test.mod", bytes);
    card_.reset();  // before the machine it observes goes
    pc_ = std::make_unique<platform::Machine>(
        platform::MachineConfig{.dos_budget = dos_budget, .folder = folder_.string()});
    card_ = std::make_unique<CardMemoryRecorder>(*pc_, gus_.GusBasePort);
    LoadModuleFile(*pc_, gus_, mod_, "test.mod");
  }
  // The card bytes from address a on, n of them.
  std::vector<uint8_t> Card(uint32_t a, uint32_t n) const {
    std::vector<uint8_t> v;
    for (uint32_t k = 0; k < n; ++k) {
      auto it = card_->bytes.find(a + k);
      // An address that was not written reads as 0xEE, so a gap shows up in the comparison instead
      // of being passed over.
      v.push_back(it == card_->bytes.end() ? 0xEE : it->second);
    }
    return v;
  }

  fs::path folder_;
  GusState gus_;
  Module mod_;
  std::unique_ptr<platform::Machine> pc_;
  std::unique_ptr<CardMemoryRecorder> card_;
};

// Master volume falls as channels rise: 64 for 4, 48 for 6, 32 for 8. A pattern is 64 rows of 4
// bytes per channel, so two take 2048, 3072 or 4096 bytes, and a wrong channel count would also
// move the start of the sample data.
TEST_F(LoaderTest, SignatureGivesSamplesChannelsAndMasterVolume) {
  struct Case {
    const char* sig;
    uint16_t channels, master;
  } cases[] = {{"M.K.", 4, 64}, {"FLT4", 4, 64}, {"6CHN", 6, 48}, {"8CHN", 8, 32}, {"OCTA", 8, 32}};
  for (const auto& c : cases) {
    ModBuilder b;
    b.signature = c.sig;
    b.channels = c.channels;
    b.song_length = 2;
    b.orders[0] = 0;
    b.orders[1] = 1;
    b.samples = {{.words = 3}};
    b.sample_data = SampleBytes(6, 1);
    mod_.MasterVolume = 0;
    Load(b.Bytes());
    EXPECT_EQ(mod_.LoadError, kLoadOk) << c.sig;
    EXPECT_EQ(mod_.SampleCount, 31) << c.sig;
    EXPECT_EQ(mod_.ChannelCount, c.channels) << c.sig;
    EXPECT_EQ(mod_.MasterVolume, c.master) << c.sig;
    EXPECT_EQ(mod_.PatternCount, 2) << c.sig;
    ASSERT_EQ(mod_.PatternDataSize, 2u * 256 * c.channels) << c.sig;
    for (uint32_t k = 0; k < mod_.PatternDataSize; ++k) ASSERT_EQ(mod_.PatternData[k], ModBuilder::PatternFill(k));
    // The sample follows the patterns of its channel count.
    EXPECT_EQ(Card(0, 7), (std::vector<uint8_t>{b.sample_data[0], b.sample_data[1], b.sample_data[2], b.sample_data[3],
                                                b.sample_data[4], b.sample_data[5], b.sample_data[5]}));
    EXPECT_EQ(card_->pan_writes, 16);
    // The pattern block comes from this machine's DOS memory, so it is given back before the next
    // Load replaces the machine.
    ReleasePatternData(*pc_, mod_);
  }
}

TEST_F(LoaderTest, UnknownSignatureIsReadAgainAsThe15SampleLayout) {
  ModBuilder b;
  b.signature = "";  // 15 headers; bytes 1080..1083 fall in the pattern data
  b.song_length = 3;
  b.restart = 2;
  b.orders[0] = 1;
  b.orders[1] = 0;
  b.orders[2] = 1;
  b.samples.resize(15);
  b.samples[0] = {.words = 4, .finetune = 3, .volume = 40, .loop_start = 100, .loop_length = 50};
  b.samples[14] = {.words = 60, .volume = 64, .loop_start = 2, .loop_length = 200};  // bytes in this layout
  b.sample_data = SampleBytes(8 + 120, 2);
  auto bytes = b.Bytes();
  // Pattern fill lies where a signature would stand. If it spelled one, the file would load as the
  // 31-sample layout and the test would prove nothing.
  ASSERT_NE(std::string(bytes.begin() + 1080, bytes.begin() + 1084), "M.K.");
  // Entries a 15-sample module does not have keep what was there.
  mod_.SampleLength[20] = 1234;
  Load(bytes);
  EXPECT_EQ(mod_.LoadError, kLoadOk);
  EXPECT_EQ(mod_.SampleCount, 15);
  EXPECT_EQ(mod_.ChannelCount, 4);
  EXPECT_EQ(mod_.MasterVolume, 64);
  EXPECT_EQ(mod_.SongLength, 3);
  EXPECT_EQ(mod_.RestartPosition, 2);
  EXPECT_EQ(mod_.OrderTable[0], 1);
  EXPECT_EQ(mod_.PatternCount, 2);
  ASSERT_EQ(mod_.PatternDataSize, 2048u);
  EXPECT_EQ(mod_.PatternData[0], ModBuilder::PatternFill(0));  // from offset 600
  EXPECT_EQ(mod_.PatternData[2047], ModBuilder::PatternFill(2047));
  EXPECT_EQ(mod_.SampleLength[0], 8);
  EXPECT_EQ(mod_.SampleFinetune[0], 3);
  EXPECT_EQ(mod_.SampleVolume[0], 40);
  // Loop start and length are bytes: 100 + 50 runs past the 8 bytes.
  EXPECT_EQ(mod_.SampleLoopStart[0], 0);
  EXPECT_EQ(mod_.SampleLoopLength[0], 0);
  // Sample 0 takes 8 + 1 bytes and the empty samples between take none, so this one starts at 9.
  // Its loop is cut to 120 - 2 = 118.
  EXPECT_EQ(mod_.SampleStart[14], 9u);
  EXPECT_EQ(mod_.SampleLength[14], 120);
  EXPECT_EQ(mod_.SampleLoopStart[14], 2);
  EXPECT_EQ(mod_.SampleLoopLength[14], 118);
  EXPECT_EQ(mod_.SampleLength[20], 1234);
  EXPECT_EQ(Card(9, 121).back(), b.sample_data.back());
}

TEST_F(LoaderTest, FifteenSampleLoopIsTakenInBytes) {
  ModBuilder b;
  b.signature = "";
  b.samples.resize(15);
  // Taken in words, the loop would start at 200, the very end of the sample; in bytes, 100 + 50
  // lies inside it.
  b.samples[0] = {.words = 100, .loop_start = 100, .loop_length = 50};
  b.sample_data = SampleBytes(200, 3);
  Load(b.Bytes());
  EXPECT_EQ(mod_.SampleLoopStart[0], 100);
  EXPECT_EQ(mod_.SampleLoopLength[0], 50);
}

TEST_F(LoaderTest, PatternCountCoversOrdersBeyondTheSongLength) {
  ModBuilder b;
  b.song_length = 1;
  b.orders[0] = 0;
  // This entry is past the one played position but still counts, so patterns 0 to 5 are read.
  // Stopping at the song length would take the bytes of pattern 1 for sample data.
  b.orders[127] = 5;
  b.samples = {{.words = 3}};
  b.sample_data = SampleBytes(6, 4);
  Load(b.Bytes());
  EXPECT_EQ(mod_.PatternCount, 6);
  ASSERT_EQ(mod_.PatternDataSize, 6u * 1024);
  EXPECT_EQ(mod_.PatternData[5 * 1024 + 17], ModBuilder::PatternFill(5 * 1024 + 17));
  EXPECT_EQ(Card(0, 6), b.sample_data);  // the samples come after pattern 5
}

TEST_F(LoaderTest, ShortSamplesAreEmptyAndLeaveTheirBytesForTheNext) {
  ModBuilder b;
  // Two words, 4 bytes, still count as an empty sample, while 3 words are loaded. Those 4 bytes
  // are not skipped in the file: sample 1 begins at the first byte of the sample data.
  b.samples = {{.words = 2, .volume = 10, .loop_start = 0, .loop_length = 1},
               {.words = 3, .finetune = 15, .volume = 64, .loop_start = 1, .loop_length = 1},
               {.words = 0},
               {.words = 4}};
  b.sample_data = SampleBytes(6 + 8, 5);
  mod_.SampleStart[0] = 777;  // an empty sample keeps its old start
  Load(b.Bytes());
  EXPECT_EQ(mod_.SampleLength[0], 0);
  EXPECT_EQ(mod_.SampleStart[0], 777u);
  EXPECT_EQ(mod_.SampleVolume[0], 10);
  EXPECT_EQ(mod_.SampleLoopLength[0], 0);  // cut to the empty sample
  EXPECT_EQ(mod_.SampleLength[1], 6);
  EXPECT_EQ(mod_.SampleStart[1], 0u);
  EXPECT_EQ(mod_.SampleFinetune[1], 15);
  EXPECT_EQ(mod_.SampleLoopStart[1], 2);
  EXPECT_EQ(mod_.SampleLoopLength[1], 2);
  EXPECT_EQ(mod_.SampleLength[2], 0);
  EXPECT_EQ(mod_.SampleStart[3], 7u);
  EXPECT_EQ(mod_.SampleLength[3], 8);
  // Sample 1 fills addresses 0 to 6 and sample 3 fills 7 to 15, repeated bytes included.
  EXPECT_EQ(mod_.DramNext, 16u);
  std::vector<uint8_t> expect(b.sample_data.begin(), b.sample_data.begin() + 6);
  expect.push_back(b.sample_data[5]);
  expect.insert(expect.end(), b.sample_data.begin() + 6, b.sample_data.end());
  expect.push_back(b.sample_data.back());
  EXPECT_EQ(Card(0, 16), expect);
  EXPECT_EQ(card_->order.size(), 16u);
  // Only the pattern block stays in DOS memory; the transfer buffer is gone.
  EXPECT_EQ(pc_->dos_memory().Pool().InUse(), mod_.PatternDataSize);
  ReleasePatternData(*pc_, mod_);
  EXPECT_EQ(pc_->dos_memory().Pool().InUse(), 0u);
  EXPECT_EQ(mod_.PatternData, nullptr);
}

TEST_F(LoaderTest, LoopsAreCutToTheSampleEnd) {
  ModBuilder b;
  // The samples are 100 bytes long and the header counts in words. The first loop becomes start
  // 20, length 200, and is cut to 80. A start of 120 clears both fields, while a start of exactly
  // 100 is kept with length 0. In the last case the wrapped sum would be 65580 - 65536 = 44, which
  // looks as if it fitted and would leave the loop uncut.
  b.samples = {
      {.words = 50, .loop_start = 10, .loop_length = 100},    // runs past the end: cut
      {.words = 50, .loop_start = 10, .loop_length = 40},     // ends at the end: kept
      {.words = 50, .loop_start = 60, .loop_length = 10},     // starts beyond the end: no loop
      {.words = 50, .loop_start = 50, .loop_length = 5},      // starts at the end: nothing left
      {.words = 50, .loop_start = 25, .loop_length = 32765},  // 16-bit sum 50 + 65530 would wrap
  };
  b.sample_data = SampleBytes(500, 6);
  Load(b.Bytes());
  struct Loop {
    uint16_t start, length;
  } expect[] = {{20, 80}, {20, 80}, {0, 0}, {100, 0}, {50, 50}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(mod_.SampleLoopStart[i], expect[i].start) << i;
    EXPECT_EQ(mod_.SampleLoopLength[i], expect[i].length) << i;
  }
}

TEST_F(LoaderTest, BadHeaderValuesAreHeldToWhatThePlayerCanUse) {
  ModBuilder b;
  b.song_length = 200;
  b.orders[0] = 255;
  b.samples = {{.words = 3, .finetune = 0x17, .volume = 200}};
  b.sample_data = SampleBytes(6, 7);
  Load(b.Bytes());
  EXPECT_EQ(mod_.LoadError, kLoadOk);
  EXPECT_EQ(mod_.SongLength, 128);
  // Order 255 means 256 patterns, one more than a byte can count, and 262144 bytes of them, more
  // than a 16-bit size can hold.
  EXPECT_EQ(mod_.PatternCount, 256);
  EXPECT_EQ(mod_.PatternDataSize, 256u * 1024);
  EXPECT_EQ(mod_.SampleFinetune[0], 7);  // low nibble
  EXPECT_EQ(mod_.SampleVolume[0], 200);  // the byte; playback limits it to 63
  EXPECT_EQ(Card(0, 6), b.sample_data);
}

TEST_F(LoaderTest, SamplesOf64KiBOrMoreKeepTheFirst65534Bytes) {
  ModBuilder b;
  b.samples = {{.words = 40000, .loop_start = 0, .loop_length = 40000}, {.words = 3}};
  b.sample_data = SampleBytes(80000, 8);
  auto next = SampleBytes(6, 9);
  b.sample_data.insert(b.sample_data.end(), next.begin(), next.end());
  Load(b.Bytes());
  EXPECT_EQ(mod_.SampleLength[0], 65534);
  EXPECT_EQ(mod_.SampleLoopStart[0], 0);
  EXPECT_EQ(mod_.SampleLoopLength[0], 14464);  // 2 x 40000 as a 16-bit count, inside the sample
  EXPECT_EQ(Card(65530, 5), (std::vector<uint8_t>{b.sample_data[65530], b.sample_data[65531], b.sample_data[65532],
                                                  b.sample_data[65533], b.sample_data[65533]}));
  // The rest of the long sample is skipped in the file, not read as the next.
  EXPECT_EQ(mod_.SampleStart[1], 65535u);
  // To find these bytes the loader has to pass over 80000 - 65534 = 14466 bytes of the long
  // sample.
  EXPECT_EQ(Card(65535, 6), next);
}

TEST_F(LoaderTest, CardAddressesWrapAt1MiB) {
  ModBuilder b;
  // Each sample takes 65534 + 1 bytes, so sample 16 starts at 1048560, 16 bytes below the 1 MiB
  // end. Its byte 16 lands on address 0, over sample 0, and the next free address is 1114095 -
  // 1048576 = 65519.
  for (int i = 0; i < 17; ++i) b.samples.push_back({.words = 32767});
  b.sample_data = SampleBytes(17 * 65534, 10);
  Load(b.Bytes());
  EXPECT_EQ(mod_.SampleStart[16], 16u * 65535);
  EXPECT_EQ(mod_.DramNext, (17u * 65535) & 0xFFFFF);
  EXPECT_EQ(card_->out_of_range, 0);
  EXPECT_EQ(card_->order.back(), mod_.DramNext - 1);
  EXPECT_EQ(Card(0, 1)[0], b.sample_data[(1u << 20) - 16 * 65535 + 16 * 65534]);  // overwritten by sample 16
}

// Unobserved, the machine hands each sample to the card in one call; the
// card's memory, and the sound of the song, are those of the same load
// made a port write at a time (as an observer on the bus has it made).
TEST_F(LoaderTest, SamplesHandedOverInOneCallSoundAsWhenWrittenAPortWriteAtATime) {
  ModBuilder b;
  b.song_length = 2;
  b.orders[1] = 1;
  for (int i = 0; i < 17; ++i) b.samples.push_back({.words = static_cast<uint16_t>(i == 3 ? 40000 : 30000 + 97 * i)});
  uint32_t sample_bytes = 0;
  for (const auto& s : b.samples) sample_bytes += 2u * s.words;
  b.sample_data = SampleBytes(sample_bytes, 11);
  testing::WriteFile(folder_ / "song.mod", b.Bytes());

  struct Played {
    std::vector<uint8_t> memory;
    std::vector<float> frames;
  };
  struct Collect : platform::AudioSink {
    std::vector<float>* frames;
    void Frames(const float* stereo, size_t n, uint32_t) override {
      frames->insert(frames->end(), stereo, stereo + 2 * n);
    }
  };
  auto play = [&](bool observed) {
    Played out;
    platform::Machine pc(platform::MachineConfig{.folder = folder_.string()});
    Collect sink;
    sink.frames = &out.frames;
    pc.gf1()->SetSink(&sink);
    Player p(pc);
    ModReset(p);
    int writes = 0;
    if (observed) pc.Ports().SetObserver([&writes](const platform::PortAccess&) { ++writes; });
    ModLoad(p, "song.mod");
    pc.Ports().SetObserver(nullptr);
    if (observed) {
      EXPECT_GT(writes, static_cast<int>(5 * 17 * 60000));
    }
    EXPECT_TRUE(p.ModLoaded);
    out.memory.assign(pc.gf1()->Memory().begin(), pc.gf1()->Memory().end());
    ModStart(p);
    for (int i = 0; i < 3000; ++i) pc.Idle();
    pc.gf1()->AdvanceTo(pc.Now());
    pc.gf1()->SetSink(nullptr);
    return out;
  };
  const Played direct = play(false), one_by_one = play(true);
  EXPECT_TRUE(direct.memory == one_by_one.memory);
  EXPECT_GT(direct.frames.size(), 60000u);
  EXPECT_TRUE(std::any_of(direct.frames.begin(), direct.frames.end(), [](float f) { return f != 0; }));
  EXPECT_TRUE(direct.frames == one_by_one.frames);
}

TEST_F(LoaderTest, MissingBytesOfAShortFileReadAsZeros) {
  ModBuilder b;
  b.samples = {{.words = 10}, {.words = 10}};
  b.sample_data = SampleBytes(25, 11);  // 20 + 5 of 20
  Load(b.Bytes());
  EXPECT_EQ(mod_.LoadError, kLoadOk);
  EXPECT_EQ(mod_.SampleStart[1], 21u);
  std::vector<uint8_t> tail(b.sample_data.begin() + 20, b.sample_data.end());
  tail.resize(21, 0);
  EXPECT_EQ(Card(21, 21), tail);

  // A file that ends inside the header: no signature, and the two sample
  // headers it holds in part give lengths of 0x4141 words of zeros.
  Load(std::vector<uint8_t>(100, 0x41));
  EXPECT_EQ(mod_.LoadError, kLoadOk);
  EXPECT_EQ(mod_.SampleCount, 15);
  EXPECT_EQ(mod_.SongLength, 0);
  // An order table of zeros still names pattern 0, so one pattern is loaded.
  EXPECT_EQ(mod_.PatternCount, 1);
  EXPECT_EQ(mod_.PatternData[0], 0);
  // The title takes 20 bytes and each sample header 30, so 100 bytes reach the lengths of samples
  // 0 and 1 but not that of sample 2. 0x4141 is 16705 words, or 33410 bytes.
  EXPECT_EQ(mod_.SampleLength[0], 33410);
  EXPECT_EQ(mod_.SampleLength[1], 33410);
  EXPECT_EQ(mod_.SampleLength[2], 0);
  EXPECT_EQ(mod_.DramNext, 2u * 33411);
  for (const auto& [address, value] : card_->bytes) ASSERT_EQ(value, 0) << address;
}

TEST_F(LoaderTest, MissingFileChangesNothing) {
  card_.reset();
  pc_ = std::make_unique<platform::Machine>(platform::MachineConfig{.folder = folder_.string()});
  // Watches all ports, not just card memory: a file that does not open must be noticed before even
  // the pans are written.
  testing::PortRecorder rec(*pc_);
  mod_.ChannelCount = 8;
  mod_.MasterVolume = 32;
  mod_.SongLength = 9;
  LoadModuleFile(*pc_, gus_, mod_, "absent.mod");
  EXPECT_EQ(mod_.LoadError, kLoadFileNotOpened);
  EXPECT_EQ(mod_.ChannelCount, 8);
  EXPECT_EQ(mod_.MasterVolume, 32);
  EXPECT_EQ(mod_.SongLength, 9);
  EXPECT_TRUE(rec.accesses.empty());
}

TEST_F(LoaderTest, TooLittleDosMemoryFailsWithPansWrittenAndNothingHeld) {
  ModBuilder b;
  b.signature = "6CHN";
  b.channels = 6;
  b.song_length = 7;
  b.samples = {{.words = 3}};
  b.sample_data = SampleBytes(6, 12);
  // No room for the pattern block, then room for it but not for the buffer.
  for (size_t budget : {size_t{1000}, size_t{1536 + 65535}}) {
    Load(b.Bytes(), budget);
    EXPECT_EQ(mod_.LoadError, kLoadNoMemory) << budget;
    EXPECT_EQ(mod_.PatternData, nullptr);
    EXPECT_EQ(pc_->dos_memory().Pool().InUse(), 0u);
    EXPECT_TRUE(card_->order.empty());
    // Pans go out before memory is asked for, so they are written although no sample byte is.
    EXPECT_EQ(card_->pan_writes, 16);
    // What the steps before the failure set stays.
    EXPECT_EQ(mod_.ChannelCount, 6);
    EXPECT_EQ(mod_.MasterVolume, 48);
    EXPECT_EQ(mod_.SongLength, 7);
  }
  // One byte more and the same file loads, so the limit is exact.
  Load(b.Bytes(), 1536 + 65536);
  EXPECT_EQ(mod_.LoadError, kLoadOk);
}

}  // namespace
}  // namespace modplay
