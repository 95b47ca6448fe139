#include "apps/modplay/song_seek.h"

#include <algorithm>

#include "modplay/song_clock.h"

namespace apps {

namespace {

// Stops the voices and sets the player to begin `to`'s row at its next
// tick (its speed and tempo left to the caller).
void JumpTo(modplay::Player& p, const MappedRow& to) {
  platform::Machine& pc = p.pc;
  modplay::Playback& pb = p.playback;
  const uint16_t channels = std::min(p.module.ChannelCount, modplay::kMaxChannels);
  for (uint16_t c = 0; c < channels; ++c) {
    modplay::GusSelectVoice(pc, p.gus, static_cast<uint8_t>(c));
    modplay::GusHaltVoice(pc, p.gus);
    pb.Channels[c].Trigger = modplay::TriggerNone;
    pb.Channels[c].Offset = 0;
  }
  pb.Row = modplay::kRowsPerPattern;
  pb.OrderPosition = to.position;
  pb.BreakRow = to.row;
  pb.TickCountdown = 1;
  pb.PatternDelay = 0;  // a pattern delay or loop of the row left behind ends with it
  pb.LoopJump = false;
}

}  // namespace

void SeekToPosition(modplay::Player& p, uint16_t position) {
  // The timer handler selects voices too: it waits until this is done.
  p.pc.Cli();
  JumpTo(p, {.position = position});
  p.pc.Sti();
}

void SeekToRow(modplay::Player& p, const MappedRow& r) {
  p.pc.Cli();
  JumpTo(p, r);
  modplay::Playback& pb = p.playback;
  pb.Speed = r.speed;
  pb.TempoStep = r.tempo_step;
  pb.Bpm = r.bpm;
  p.pc.Sti();
}

const MappedRow& SongMap::RowAt(double seconds) const {
  auto after =
      std::upper_bound(rows.begin(), rows.end(), seconds, [](double s, const MappedRow& r) { return s < r.seconds; });
  return after == rows.begin() ? rows.front() : *(after - 1);
}

const MappedRow* SongMap::FirstOf(uint16_t position) const {
  auto it = std::find_if(rows.begin(), rows.end(), [position](const MappedRow& r) { return r.position == position; });
  return it == rows.end() ? nullptr : &*it;
}

SongMap MapSong(modplay::Player& p, uint16_t start) {
  SongMap map;
  modplay::SongClock clock(p, /*keep_rows=*/true);
  // Each row the clock keeps, with the speed and tempo it begins with
  // (before its own commands).
  auto counted = p.RowHook;
  p.RowHook = [&](uint16_t position, uint16_t row) {
    counted(position, row);
    if (clock.Rows().size() <= map.rows.size()) return;
    const modplay::SongRow& r = clock.Rows().back();
    const modplay::Playback& pb = p.playback;
    map.rows.push_back({r.position, r.row,
                        static_cast<double>(r.time - clock.FirstRowTime()) / platform::kPicosPerSecond, pb.Speed,
                        pb.TempoStep, pb.Bpm});
  };
  modplay::ModStart(p);
  if (p.ModPlaying) {
    if (start > 0) {
      SeekToPosition(p, start);
      clock.RestartAt(start);
      map.rows.clear();
    }
    // The song ends within modplay::kMaxSongRows + 1 rows.
    while (!clock.Ended()) p.pc.Idle();
    modplay::ModStop(p);
    map.duration = static_cast<double>(clock.EndTime() - clock.FirstRowTime()) / platform::kPicosPerSecond;
  }
  p.RowHook = nullptr;
  return map;
}

}  // namespace apps
