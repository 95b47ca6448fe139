#include "apps/modplay/song_seek.h"

#include <algorithm>

namespace apps {

void SeekToPosition(modplay::Player& p, uint16_t position) {
  platform::Machine& pc = p.pc;
  modplay::Playback& pb = p.playback;
  const uint16_t channels = std::min(p.module.ChannelCount, modplay::kMaxChannels);
  // The timer handler selects voices too: it waits until this is done.
  pc.Cli();
  for (uint16_t c = 0; c < channels; ++c) {
    modplay::GusSelectVoice(pc, p.gus, static_cast<uint8_t>(c));
    modplay::GusHaltVoice(pc, p.gus);
    pb.Channels[c].Trigger = modplay::TriggerNone;
    pb.Channels[c].Offset = 0;
  }
  pb.Row = modplay::kRowsPerPattern;
  pb.OrderPosition = position;
  pb.BreakRow = 0;
  pb.TickCountdown = 1;
  pb.PatternDelay = 0;  // a pattern delay or loop of the row left behind ends with it
  pb.LoopJump = false;
  pc.Sti();
}

}  // namespace apps
