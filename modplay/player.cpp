#include "modplay/player.h"

// Placeholder control interface: plays nothing.
namespace modplay {

void ModUnitInit(Player&) {}
void ModReset(Player&) {}
void ModLoad(Player&, const std::string&) {}
void ModStart(Player&) {}
void ModFadeTo(Player&, uint16_t) {}
void ModStop(Player&) {}

}  // namespace modplay
