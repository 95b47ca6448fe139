// The module player's state and its control interface.
#pragma once
#include <cstdint>
#include <string>

#include "platform/machine.h"

namespace modplay {

struct Player {
  explicit Player(platform::Machine& machine) : pc(machine) {}
  platform::Machine& pc;
  bool ModLoaded = false;
  bool ModPlaying = false;
  uint16_t MasterVolume = 64;
};

void ModUnitInit(Player& p);
void ModReset(Player& p);
void ModLoad(Player& p, const std::string& name);
void ModStart(Player& p);
void ModFadeTo(Player& p, uint16_t target);
void ModStop(Player& p);

}  // namespace modplay
