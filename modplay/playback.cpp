#include "modplay/playback.h"

#include "modplay/effects.h"
#include "modplay/player.h"
#include "platform/pit.h"

namespace modplay {

namespace {

void ProgramTimer(platform::Machine& pc, uint16_t divisor) {
  pc.Out8(platform::kPitControlPort, kTimerControlByte);
  pc.Out8(platform::kPitChannel0Port, static_cast<uint8_t>(divisor & 0xFF));
  pc.Out8(platform::kPitChannel0Port, static_cast<uint8_t>(divisor >> 8));
}

uint16_t ChannelCount(const Player& p) {
  return p.module.ChannelCount < kMaxChannels ? p.module.ChannelCount : kMaxChannels;
}

// Start plus a 16-bit byte count, carrying into the upper address bits.
uint32_t CardAddress(const ChannelState& ch, uint16_t bytes) { return (ch.Start + bytes) & 0xFFFFF; }

uint16_t CardVolume(const Player& p, uint16_t volume) { return GusCardVolume(volume, p.MasterVolume); }

// Whether the voice phase restarts the voice or moves it within its sample.
bool VoiceRestarts(const ChannelState& ch) {
  switch (ch.Trigger) {
    case TriggerNote:
      return true;
    case TriggerSample:
      return ch.Sample != ch.PrevSample;
    default:
      return ch.Offset != 0;
  }
}

// A sample number without a note moves the sounding voice into the new
// sample at the place it has reached in the old one.
void MoveToNewSample(Player& p, ChannelState& ch) {
  platform::Machine& pc = p.pc;
  // With PrevSample 0 the channel has never had a sample: no sample sounds
  // whose position could be carried over, so the voice is left as it is and
  // the new sample waits in the channel for its next note.
  if (ch.PrevSample == 0) return;
  uint16_t old_start = static_cast<uint16_t>(p.module.SampleStart[ch.PrevSample - 1]);
  uint16_t position = static_cast<uint16_t>(GusReadPosition(pc, p.gus) - old_start);
  // An empty new sample (End 0) has no last byte: its start serves.
  if (position >= ch.End) position = ch.End == 0 ? 0 : static_cast<uint16_t>(ch.End - 1);
  if (ch.Offset == 0) ch.Offset = position;
  GusSetPosition(pc, p.gus, CardAddress(ch, ch.Offset));
  GusSetLoop(pc, p.gus, CardAddress(ch, ch.LoopStart), CardAddress(ch, ch.End));
  GusStartVoice(pc, p.gus, static_cast<uint8_t>(ch.VoiceMode));
}

void WriteVoice(Player& p, ChannelState& ch) {
  platform::Machine& pc = p.pc;
  if (ch.Trigger == TriggerNote) {
    GusStopVoice(pc, p.gus);
    GusSetPosition(pc, p.gus, CardAddress(ch, ch.Offset));
    if (ch.Sample != ch.PrevSample) {
      GusSetLoop(pc, p.gus, CardAddress(ch, ch.LoopStart), CardAddress(ch, ch.End));
      GusWriteRegister8(pc, p.gus, gf1reg::kVoiceControl, kVoiceStop);
    }
  } else if (ch.Trigger == TriggerSample) {
    if (ch.Sample != ch.PrevSample) MoveToNewSample(p, ch);
  } else if (ch.Offset != 0) {
    GusSetPosition(pc, p.gus, CardAddress(ch, ch.Offset));
  }
  GusApplyVolumeChange(pc, p.gus, ch.TickVolume, ch.HeardVolume(), p.MasterVolume);
  GusSetFrequency(pc, p.gus, ch.Frequency);
  if (ch.PanChanged) {
    GusSetPan(pc, p.gus, ch.Pan);
    ch.PanChanged = false;
  }
}

}  // namespace

void PlayerStartTimer(Player& p) {
  platform::Machine& pc = p.pc;
  Playback& pb = p.playback;
  pc.Cli();
  pb.BiosCountdown = kBiosChainInterval;
  for (uint16_t c = 0; c < ChannelCount(p); ++c) {
    pb.Channels[c].Frequency = 0;
    pb.Channels[c].Volume = 0;
  }
  pb.SavedTimerVector = pc.GetVector(kTimerVector);
  pc.SetVector(kTimerVector, [&p] { PlayerTimerHandler(p); });
  ProgramTimer(pc, kPlayerTimerDivisor);
  pb.TempoStep = kStartTempoStep;
  pb.Bpm = kStartBpm;
  pb.TempoPhase = 0;
  pb.SubTick = 20;
  pb.TimerTicks = 0;
  pc.Sti();
}

void PlayerStopTimer(Player& p) {
  platform::Machine& pc = p.pc;
  pc.Cli();
  ProgramTimer(pc, 0);  // 65536: the standard rate
  pc.SetVector(kTimerVector, p.playback.SavedTimerVector);
  pc.Sti();
  for (int v = ChannelCount(p) - 1; v >= 0; --v) {
    GusSelectVoice(pc, p.gus, static_cast<uint8_t>(v));
    GusHaltVoice(pc, p.gus);
  }
}

void PlayerReleaseTimer(Player& p) {
  platform::Machine& pc = p.pc;
  // Straight to the bus: an access through the machine could run events.
  pc.Ports().Out8(platform::kPitControlPort, kTimerControlByte);
  pc.Ports().Out8(platform::kPitChannel0Port, 0);
  pc.Ports().Out8(platform::kPitChannel0Port, 0);
  pc.SetVector(kTimerVector, p.playback.SavedTimerVector);
}

void PlayerResetPosition(Player& p) {
  Playback& pb = p.playback;
  pb.Row = kRowsPerPattern;
  pb.OrderPosition = 0;
  pb.Speed = 6;
  pb.TickCountdown = 1;
  pb.PatternDelay = 0;
  pb.LoopJump = false;
  pb.WaveRandom = 0;
  for (ChannelState& ch : pb.Channels) {
    ch.LoopRow = 0;
    ch.LoopCount = 0;
    ch.WaveControl = 0;
    ch.Glissando = false;
    ch.TremoloDelta = 0;
  }
}

bool PlayerInPatternLoop(const Player& p) {
  for (uint16_t c = 0; c < ChannelCount(p); ++c)
    if (p.playback.Channels[c].LoopCount != 0) return true;
  return false;
}

namespace {

// Moves the tempo phase on by one interrupt; true when a player tick falls.
bool TempoPhaseStep(Player& p) {
  Playback& pb = p.playback;
  if (p.Mode == PlayerMode::kProTracker) {
    pb.TempoPhase += ExactTempoStep(pb.Bpm);
    if (pb.TempoPhase < kExactTickPhase) return false;
    pb.TempoPhase -= kExactTickPhase;
    return true;
  }
  uint32_t before = pb.TempoPhase;
  pb.TempoPhase += pb.TempoStep;
  return pb.TempoPhase < before;  // carry out of 32 bits: a player tick
}

// The tick effects of every channel: on the next tick of the row, or with
// `row_start` on the first tick of a row a pattern delay plays again.
void ChannelTicks(Player& p, bool row_start) {
  Playback& pb = p.playback;
  for (uint16_t c = 0; c < ChannelCount(p); ++c) {
    ChannelState& ch = pb.Channels[c];
    ch.TickVolume = ch.HeardVolume();
    ch.RowTick = row_start ? 0 : static_cast<uint16_t>(ch.RowTick + 1);
    ch.ArpStep = row_start ? 0 : static_cast<uint16_t>((ch.ArpStep + 1) % 3);
    TickChannelStep(p, ch);
  }
}

}  // namespace

// The machine delivers each interrupt whole at its instant and holds back
// the next one until the handler has returned, so the handler is never
// entered twice and needs no guard against it.
void PlayerTimerHandler(Player& p) {
  platform::Machine& pc = p.pc;
  Playback& pb = p.playback;
  pc.Out8(platform::kPicCommandPort, platform::kEndOfInterrupt);
  pc.Sti();
  pb.TimerTicks += 1;
  pb.SubTick = static_cast<uint16_t>(pb.SubTick + 1);
  if (TempoPhaseStep(p)) {
    PlayerTick(p);
  } else if (pb.SubTick == kRampPhaseSubTick) {
    PlayerRampPhase(p);
  } else if (pb.SubTick == kVoicePhaseSubTick) {
    PlayerVoicePhase(p);
  }
  pb.BiosCountdown = static_cast<uint16_t>(pb.BiosCountdown - 1);
  if (pb.BiosCountdown == 0) {
    pb.BiosCountdown = kBiosChainInterval;
    // The previous handler ends the interrupt itself.
    if (pb.SavedTimerVector) pb.SavedTimerVector();
  }
}

void PlayerTick(Player& p) {
  Playback& pb = p.playback;
  pb.SubTick = 0;
  pb.TickCountdown = static_cast<uint16_t>(pb.TickCountdown - 1);
  if (pb.TickCountdown == 0 && pb.PatternDelay != 0) {
    // A row of a pattern delay: the row again without its notes; its first
    // tick is an effect tick too, as in ProTracker.
    pb.PatternDelay = static_cast<uint16_t>(pb.PatternDelay - 1);
    pb.TickCountdown = pb.Speed;
    ChannelTicks(p, true);
    return;
  }
  if (pb.TickCountdown == 0) {
    PlayerRowTick(p);
    return;
  }
  ChannelTicks(p, false);
}

void PlayerRowTick(Player& p) {
  Playback& pb = p.playback;
  const Module& m = p.module;
  uint16_t channels = ChannelCount(p);
  uint32_t row_bytes = uint32_t{kCellBytes} * channels;
  pb.TickCountdown = pb.Speed;
  if (pb.Row >= kRowsPerPattern) {
    if (pb.OrderPosition >= m.SongLength) pb.OrderPosition = m.RestartPosition < 120 ? m.RestartPosition : 0;
    uint32_t pattern = m.OrderTable[pb.OrderPosition & (kOrderTableSize - 1)];
    pb.RowPointer = pattern * kRowsPerPattern * row_bytes + pb.BreakRow * row_bytes;
    pb.Row = pb.BreakRow;
    pb.BreakRow = 0;
    pb.OrderPosition = static_cast<uint16_t>(pb.OrderPosition + 1);
  }
  if (p.RowHook) p.RowHook(static_cast<uint16_t>(pb.OrderPosition - 1), pb.Row);
  for (uint16_t c = 0; c < channels; ++c) {
    ChannelState& ch = pb.Channels[c];
    ch.TickVolume = ch.HeardVolume();
    RowChannelStep(p, ch, m.PatternData + pb.RowPointer + kCellBytes * c);
    ch.RowTick = 0;
  }
  if (pb.LoopJump && !pb.LeavesPattern) {
    // A pattern loop goes back within the pattern; a break or a position
    // jump on the same row wins.
    pb.RowPointer = pb.RowPointer - uint32_t{pb.Row} * row_bytes + uint32_t{pb.LoopJumpRow} * row_bytes;
    pb.Row = pb.LoopJumpRow;
  } else {
    pb.Row = static_cast<uint16_t>(pb.Row + 1);
    pb.RowPointer += row_bytes;
  }
  pb.LoopJump = false;
  pb.LeavesPattern = false;
}

void PlayerRampPhase(Player& p) {
  platform::Machine& pc = p.pc;
  for (uint16_t c = 0; c < ChannelCount(p); ++c) {
    ChannelState& ch = p.playback.Channels[c];
    GusSelectVoice(pc, p.gus, static_cast<uint8_t>(c));
    if (!VoiceRestarts(ch)) continue;
    // No table value lies below SilentVolume: this always ramps down.
    GusRampVolume(pc, p.gus, CardVolume(p, ch.TickVolume), SilentVolume);
    ch.TickVolume = 0;
  }
}

void PlayerVoicePhase(Player& p) {
  platform::Machine& pc = p.pc;
  uint16_t channels = ChannelCount(p);
  for (uint16_t c = 0; c < channels; ++c) {
    GusSelectVoice(pc, p.gus, static_cast<uint8_t>(c));
    WriteVoice(p, p.playback.Channels[c]);
  }
  for (uint16_t c = 0; c < channels; ++c) {
    ChannelState& ch = p.playback.Channels[c];
    GusSelectVoice(pc, p.gus, static_cast<uint8_t>(c));
    if (ch.Trigger == TriggerNote) GusStartVoice(pc, p.gus, static_cast<uint8_t>(ch.VoiceMode));
    ch.Trigger = TriggerNone;
    ch.Offset = 0;
  }
}

}  // namespace modplay
