// A player on a fresh machine that plays small modules written in code,
// stepped interrupt by interrupt, for the playback, effect and control
// tests.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "modplay/player.h"
#include "tests/support/song_builder.h"

namespace modplay::testing {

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
