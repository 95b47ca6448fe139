#include "modplay/player.h"

#include "modplay/loader.h"

namespace modplay {

Player::~Player() {
  if (ModPlaying) PlayerReleaseTimer(*this);
}

void ModUnitInit(Player& p) { GusFindBasePort(p.pc, p.gus); }

void ModReset(Player& p) {
  if (p.ModPlaying) ModStop(p);
  BuildFrequencyTable(p.gus);
  GusResetCard(p.pc, p.gus);
  GusWriteMixControl(p.pc, p.gus);
}

void ModLoad(Player& p, const std::string& name) {
  ModStop(p);
  p.ModLoaded = false;
  if (name.size() >= kMaxModuleNameLength) return;
  PlayerResetPosition(p);
  LoadModuleFile(p.pc, p.gus, p.module, name);
  if (p.module.LoadError == kLoadFileNotOpened) return;
  p.MasterVolume = p.module.MasterVolume;
  // The voices still hold the loop registers of the last module's samples;
  // forgetting the channels' samples makes the first sample number of the
  // new module program them again (a sample number equal to the old one
  // would otherwise keep the old module's loop).
  for (ChannelState& ch : p.playback.Channels) {
    ch.Sample = 0;
    ch.PrevSample = 0;
  }
  p.ModLoaded = p.module.LoadError == kLoadOk;
}

void ModStart(Player& p) {
  if (!p.ModLoaded || p.ModPlaying) return;
  PlayerStartTimer(p);
  p.ModPlaying = true;
}

void ModFadeTo(Player& p, uint16_t target) {
  if (target > kFullMasterVolume) target = kFullMasterVolume;
  if (target == p.MasterVolume || !p.ModPlaying) return;
  while (p.MasterVolume != target) {
    uint32_t noted = p.playback.TimerTicks;
    // Idle lets the machine run up to the next interrupt, which moves
    // TimerTicks on.
    while (p.playback.TimerTicks - noted < kFadeStepInterrupts) p.pc.Idle();
    p.MasterVolume = static_cast<uint16_t>(target > p.MasterVolume ? p.MasterVolume + 1 : p.MasterVolume - 1);
  }
}

void ModStop(Player& p) {
  if (p.ModPlaying) PlayerStopTimer(p);
  if (p.ModLoaded) ReleasePatternData(p.pc, p.module);
  p.ModPlaying = false;
  p.ModLoaded = false;
}

}  // namespace modplay
