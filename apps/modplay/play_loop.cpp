#include "apps/modplay/play_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>

#include "apps/modplay/key_map.h"
#include "apps/modplay/song_seek.h"
#include "host/os/signals.h"
#include "host/os/terminal.h"

namespace apps {

namespace {

// A timer interrupt of the player's 1193 divisor.
constexpr platform::Time kInterruptTime = platform::TickTime(0, modplay::kPlayerTimerDivisor, platform::kPitHz);

}  // namespace

PlayLoop::PlayLoop(platform::Machine& pc, modplay::Player& p, const ModplayOptions& o, PlayOutput output, PlayUi* ui,
                   uint8_t* muted)
    : pc_(pc),
      p_(p),
      o_(o),
      output_(std::move(output)),
      ui_(ui),
      muted_(muted),
      clock_(p),
      to_wav_(output_.device == nullptr) {}

PlayEnd PlayLoop::Run(const PlayTitle& title, double total, const SongMap& map) {
  total_ = total;
  map_ = &map;
  title_ = &title;
  if (pc_.gf1()) pc_.gf1()->SetMutedVoices(*muted_);
  modplay::ModStart(p_);
  if (o_.start) {
    SeekToPosition(p_, *o_.start);
    clock_.RestartAt(*o_.start);
    seek_target_ = *o_.start;
  }
  double begin = 0;
  if (o_.start_time > 0 && map.Known()) {
    const MappedRow& r = map.RowAt(o_.start_time);
    SeekToRow(p_, r);
    clock_.RestartAt(r.position, r.row);
    seek_target_ = r.position;
    seek_row_ = r.row;
    begin = r.seconds;
  }
  // Without --repeat, --seconds lets the song play on past its end.
  repeats_left_ = o_.repeat ? *o_.repeat : o_.seconds ? -1 : 0;
  start_ = pc_.Now();
  song_base_ = begin;
  song_base_at_ = start_;
  limit_ = o_.seconds ? start_ + static_cast<platform::Time>(*o_.seconds * platform::kPicosPerSecond)
                      : std::numeric_limits<platform::Time>::max();
  next_poll_ = start_ + kPollInterval;
  if (ui_) ui_->Begin(title);
  while (Step()) {
  }
  if (ui_) ui_->End(Status());
  return end_;
}

bool PlayLoop::Step() {
  // Virtual time runs from interrupt to interrupt; real time in steps of
  // a few milliseconds, which the machine sleeps through.
  platform::Time next = to_wav_ ? pc_.pit().NextFire() : pc_.Now() + 10 * kInterruptTime;
  pc_.WaitUntil(std::min(next, limit_));
  if (host::InterruptRequested() || output_.failed()) {
    end_ = {PlayEnd::Kind::kStopped};
    return false;
  }
  if (pc_.Now() >= limit_) {
    end_ = {PlayEnd::Kind::kEnded};
    return false;
  }
  if (SongOver()) {
    // The last row is heard out: up to the voice phase in which the
    // repeated row would reach the card.
    pc_.WaitUntil(std::min(clock_.EndTime() + 5 * kInterruptTime, limit_));
    end_ = {host::InterruptRequested() ? PlayEnd::Kind::kStopped : PlayEnd::Kind::kEnded};
    return false;
  }
  if (pc_.Now() >= next_poll_) {
    next_poll_ = pc_.Now() + kPollInterval;
    Poll();
    if (paused_ && !over_) HoldWhilePaused();
  }
  return !over_;
}

// The end of the song, the first time a row would be played again, is the
// end of the file once it has been played again --repeat times.
bool PlayLoop::SongOver() {
  if (!clock_.Ended()) return false;
  if (repeats_left_ == 0) return true;
  if (repeats_left_ > 0) --repeats_left_;
  SetSongTime(SongTime());  // the next pass counts from here
  clock_.RestartFromCurrentRow();
  ++passes_;
  return false;
}

void PlayLoop::Poll() {
  if (!ui_) return;
  for (const PlayRequest& r : ui_->Poll()) {
    Carry(r);
    if (over_) return;
  }
  ui_->Show(Status());
}

void PlayLoop::Carry(const PlayRequest& r) {
  switch (r.action) {
    case PlayAction::kTogglePause:
      paused_ = !paused_;
      break;
    case PlayAction::kQuit:
      over_ = true;
      end_ = {PlayEnd::Kind::kQuit};
      break;
    case PlayAction::kSeek:
      Seek(r.amount);
      break;
    case PlayAction::kNextFile:
      over_ = true;
      end_ = {PlayEnd::Kind::kFile, r.amount};
      break;
    case PlayAction::kToggleMute:
      ToggleMute(r.amount);
      break;
    case PlayAction::kGain:
      output_.stage->SetGainDb(std::clamp(output_.stage->GainDb() + r.amount * kGainStepDb, kMinGainDb, kMaxGainDb));
      break;
    case PlayAction::kSeekTime:
      SeekTime(r.amount);
      break;
    case PlayAction::kShowKeys:
      if (ui_) ui_->Tell(KeysHelp());
      break;
    case PlayAction::kShowSamples:
      TellSamples();
      break;
  }
}

void PlayLoop::ToggleMute(int channel) {
  if (!pc_.gf1()) return;
  if (channel < 0 || channel >= std::min<int>(p_.module.ChannelCount, modplay::kMaxChannels)) {
    if (ui_)
      ui_->Tell("no channel " + std::to_string(channel + 1) + ": the module has " +
                std::to_string(p_.module.ChannelCount) + " (1 to " + std::to_string(p_.module.ChannelCount) + ")\n");
    return;
  }
  *muted_ = static_cast<uint8_t>(*muted_ ^ 1u << channel);
  pc_.gf1()->AdvanceTo(pc_.Now());  // the sound so far as it was
  pc_.gf1()->SetMutedVoices(*muted_);
}

// The sample records up to the last with a name, numbered.
void PlayLoop::TellSamples() {
  if (!ui_ || !title_) return;
  const std::vector<std::string>& names = title_->sample_names;
  size_t last = names.size();
  while (last > 0 && names[last - 1].empty()) --last;
  if (last == 0) {
    ui_->Tell("The samples have no names.\n");
    return;
  }
  std::string text = "Samples:\n";
  for (size_t i = 0; i < last; ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "  %2zu  ", i + 1);
    text += number + names[i] + "\n";
  }
  ui_->Tell(text);
}

double PlayLoop::SongTime() const {
  // After a seek the time stands at its row's until the row begins, at the
  // player's next tick, and goes on from that tick.
  if (anchor_) {
    if (!clock_.Started()) return song_base_;
    return song_base_ + static_cast<double>(pc_.Now() - clock_.FirstRowTime()) / platform::kPicosPerSecond;
  }
  return song_base_ + static_cast<double>(pc_.Now() - song_base_at_) / platform::kPicosPerSecond;
}

void PlayLoop::SetSongTime(double seconds) {
  song_base_ = seconds;
  song_base_at_ = pc_.Now();
  anchor_ = false;
}

// To the row playing `seconds` from here in this pass of the song: its
// first row at the most back, its last row at the most forward.
void PlayLoop::SeekTime(double seconds) {
  if (!map_ || !map_->Known()) {
    if (ui_) ui_->Tell("no seeking by seconds in a module read from standard input\n");
    return;
  }
  const double pass_start = passes_ * map_->duration;
  const MappedRow& r = map_->RowAt(SongTime() + seconds - pass_start);
  SeekToRow(p_, r);
  seek_target_ = r.position;
  seek_row_ = r.row;
  clock_.RestartAt(r.position, r.row);
  SetSongTime(pass_start + r.seconds);
  anchor_ = true;
}

void PlayLoop::Seek(int positions) {
  uint16_t here = clock_.Started() ? clock_.Current().position : seek_target_.value_or(0);
  int last = std::max<int>(p_.module.SongLength, 1) - 1;
  auto target = static_cast<uint16_t>(std::clamp(int{here} + positions, 0, last));
  SeekToPosition(p_, target);
  seek_target_ = target;
  seek_row_ = 0;
  // The time shown moves with it, where the song plays that position.
  if (const MappedRow* first = map_ ? map_->FirstOf(target) : nullptr) {
    SetSongTime(passes_ * map_->duration + first->seconds);
    anchor_ = true;
  }
  // The song is counted from there, as one started there: rows played
  // before may come again.
  clock_.RestartAt(target);
}

// The machine is held here, its sound stopped with what the device had
// queued, while the listener can still ask for anything. In real time it
// takes the gap, held longer than platform::kPauseThreshold, as a pause:
// its clock goes on from where it stood.
void PlayLoop::HoldWhilePaused() {
  const auto shortest = std::chrono::nanoseconds(2 * platform::kPauseThreshold / 1000);
  const auto held_from = std::chrono::steady_clock::now();
  if (output_.device) output_.device->SetPaused(true);
  while (!host::InterruptRequested() && !over_ &&
         (paused_ || (!to_wav_ && std::chrono::steady_clock::now() - held_from < shortest))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Poll();
  }
  if (output_.device) output_.device->SetPaused(false);
  if (host::InterruptRequested()) {
    over_ = true;
    end_ = {PlayEnd::Kind::kStopped};
  }
}

PlayStatus PlayLoop::Status() const {
  PlayStatus s;
  if (clock_.Started()) {
    const modplay::SongRow& r = clock_.Current();
    s.position = r.position;
    s.pattern = r.pattern;
    s.row = r.row;
  } else {
    s.position = seek_target_.value_or(0);
    s.pattern = p_.module.OrderTable[s.position & (modplay::kOrderTableSize - 1)];
    s.row = seek_row_;
  }
  s.song_length = p_.module.SongLength;
  s.elapsed = SongTime();
  s.total = total_;
  s.paused = paused_;
  s.muted = static_cast<uint8_t>(*muted_ & ((1u << std::min<int>(p_.module.ChannelCount, 8)) - 1));
  s.gain_db = output_.stage->GainDb();
  return s;
}

}  // namespace apps
