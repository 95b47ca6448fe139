// Small modules written in code and a player on a fresh machine that plays
// them, stepped interrupt by interrupt, for the playback, effect and
// control tests.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "modplay/player.h"
#include "tests/modplay/support/mod_builder.h"

namespace modplay::testing {

// One note cell as a tracker shows it.
struct Cell {
  uint8_t sample = 0;
  uint16_t period = 0;
  uint8_t effect = 0;
  uint8_t param = 0;
};

inline void PutCell(uint8_t* at, const Cell& c) {
  at[0] = static_cast<uint8_t>((c.sample & 0xF0) | ((c.period >> 8) & 0x0F));
  at[1] = static_cast<uint8_t>(c.period);
  at[2] = static_cast<uint8_t>(((c.sample & 0x0F) << 4) | (c.effect & 0x0F));
  at[3] = c.param;
}

// A module of `patterns` empty patterns whose cells the test fills in.
struct SongBuilder {
  ModBuilder mod;
  explicit SongBuilder(uint16_t patterns = 1, uint16_t channels = 4) {
    mod.channels = channels;
    mod.signature = channels == 8 ? "8CHN" : channels == 6 ? "6CHN" : "M.K.";
    mod.songLength = static_cast<uint8_t>(patterns);
    for (uint16_t k = 0; k < patterns; ++k) mod.orders[k] = static_cast<uint8_t>(k);
    mod.patterns.assign(patterns * 256u * channels, 0);
    // Sample 1: 1000 bytes at volume 40, no loop. Sample 2: 2000 bytes at
    // volume 64, looping over bytes 200..999. Sample 3: 600 bytes,
    // finetune -8, volume 20, looping over its whole length.
    AddSample({.words = 500, .finetune = 0, .volume = 40}, 1);
    AddSample({.words = 1000, .finetune = 0, .volume = 64, .loopStart = 100, .loopLength = 400}, 2);
    AddSample({.words = 300, .finetune = 8, .volume = 20, .loopStart = 0, .loopLength = 300}, 3);
  }
  void AddSample(const ModSampleHeader& h, uint8_t seed) {
    mod.samples.push_back(h);
    auto bytes = SampleBytes(2u * h.words, seed);
    mod.sampleData.insert(mod.sampleData.end(), bytes.begin(), bytes.end());
  }
  SongBuilder& Set(uint16_t pattern, uint16_t row, uint16_t channel, const Cell& c) {
    PutCell(mod.patterns.data() + pattern * 256u * mod.channels + row * 4u * mod.channels + 4u * channel, c);
    return *this;
  }
};

// A fresh machine in virtual time with a player, in a folder of its own.
class PlayerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("play-" + std::string(::testing::UnitTest::GetInstance()->current_test_suite()->name()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    player_.reset();
    pc_.reset();
    std::filesystem::remove_all(folder_);
  }

  void NewMachine(platform::MachineConfig config = {}) {
    player_.reset();
    config.folder = folder_.string();
    pc_ = std::make_unique<platform::Machine>(config);
    player_ = std::make_unique<Player>(*pc_);
  }
  void WriteModule(const std::string& name, const SongBuilder& song) { WriteFile(folder_ / name, song.mod.Bytes()); }
  // The driver's start: reset, load, start (machine made when missing).
  void Start(const SongBuilder& song) {
    if (!pc_) NewMachine();
    WriteModule("song.mod", song);
    ModReset(p());
    ModLoad(p(), "song.mod");
    ASSERT_TRUE(p().ModLoaded);
    ModStart(p());
  }
  // Runs to the next timer interrupt.
  void Interrupt() { pc_->Idle(); }
  // Runs to the next player tick (the interrupt that ran it).
  void NextTick() {
    do Interrupt();
    while (p().playback.SubTick != 0);
  }

  Player& p() { return *player_; }
  ChannelState& ch(int c = 0) { return player_->playback.Channels[c]; }
  platform::Machine& pc() { return *pc_; }

  std::filesystem::path folder_;
  std::unique_ptr<platform::Machine> pc_;
  std::unique_ptr<Player> player_;
};

}  // namespace modplay::testing
