// The module player's state and its control interface.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "modplay/gus.h"
#include "modplay/module.h"
#include "modplay/playback.h"
#include "platform/machine.h"

namespace modplay {

// The longest file name ModLoad takes; a name of this length (or longer)
// loads nothing.
constexpr size_t kMaxModuleNameLength = 255;
// The highest master volume.
constexpr uint16_t kFullMasterVolume = 64;
// Timer interrupts between two steps of a fade.
constexpr uint32_t kFadeStepInterrupts = 10;

struct Player {
  explicit Player(platform::Machine& machine) : pc(machine) {}
  // A run that ends while the music plays (the out-of-memory end of a part)
  // gives interrupt 8 and the timer's rate back to the machine.
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  platform::Machine& pc;
  GusState gus;
  Module module;
  Playback playback;
  // Whose rules the commands and the tempo follow; the show plays by its
  // own. Set before ModStart.
  PlayerMode Mode = PlayerMode::kShow;
  bool ModLoaded = false;
  bool ModPlaying = false;
  // 0..64, scales every channel volume. Shared with the timer handler,
  // which runs on this same thread at the instants the machine delivers
  // it, so one plain store is the whole of a change.
  uint16_t MasterVolume = kFullMasterVolume;
  // Called on every row tick, before the row's cells are read, with the
  // song position and the row about to be played (for song clocks and
  // tests; the show sets none).
  std::function<void(uint16_t position, uint16_t row)> RowHook;
};

void ModUnitInit(Player& p);
void ModReset(Player& p);
void ModLoad(Player& p, const std::string& name);
void ModStart(Player& p);
void ModFadeTo(Player& p, uint16_t target);
void ModStop(Player& p);

}  // namespace modplay
