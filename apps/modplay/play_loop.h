// One file playing: the machine run in real or virtual time up to the
// song's end (or --seconds, or a request), the listener's requests carried
// out as they come and the state shown back.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>

#include "apps/modplay/modplay_options.h"
#include "apps/modplay/play_controls.h"
#include "apps/modplay/song_seek.h"
#include "host/audio/audio_device.h"
#include "host/audio/gain_stereo.h"
#include "modplay/player.h"
#include "modplay/song_clock.h"
#include "platform/machine.h"

namespace apps {

// How often the listener is polled and shown the state: in real time, and
// in the machine time of a render to a file.
constexpr platform::Time kPollInterval = 10 * platform::kPicosPerSecond / 1000;

// Where the card's sound goes, shared by the files of a run.
struct PlayOutput {
  host::GainStereoStage* stage = nullptr;
  host::AudioDevice* device = nullptr;  // null: a render to a file, in virtual time
  std::function<bool()> failed;         // the output cannot take more
};

// Why a file stopped.
struct PlayEnd {
  enum class Kind {
    kEnded,    // its end, or --seconds
    kQuit,     // the listener asked to stop
    kFile,     // the listener asked for another file, `files` away
    kStopped,  // a signal, or the output failed
  };
  Kind kind = Kind::kEnded;
  int files = 0;
};

class PlayLoop {
 public:
  // `muted` (bit c: channel c) is the run's, kept from file to file; the
  // gain is the stage's.
  PlayLoop(platform::Machine& pc, modplay::Player& p, const ModplayOptions& o, PlayOutput output, PlayUi* ui,
           uint8_t* muted);
  PlayLoop(const PlayLoop&) = delete;
  PlayLoop& operator=(const PlayLoop&) = delete;

  // Plays the loaded module. `total` is the state's duration (0: unknown);
  // `map` is the song's from --start's position (or 0), which seeks by
  // seconds, --start-time and the time shown go by (empty: the time shown
  // is the time played, and there are no seeks by seconds).
  PlayEnd Run(const PlayTitle& title, double total, const SongMap& map);

 private:
  // A step of the machine; false when playing is over (end_ tells why).
  bool Step();
  bool SongOver();
  void Poll();
  void Carry(const PlayRequest& r);
  void Seek(int positions);
  void SeekTime(double seconds);
  // Where the song is: --start-time, the seeks and the time played since.
  double SongTime() const;
  // The song time is `seconds` from now on.
  void SetSongTime(double seconds);
  void ToggleMute(int channel);
  void TellSamples();
  void HoldWhilePaused();
  PlayStatus Status() const;

  platform::Machine& pc_;
  modplay::Player& p_;
  const ModplayOptions& o_;
  PlayOutput output_;
  PlayUi* ui_;
  uint8_t* muted_;
  modplay::SongClock clock_;
  bool to_wav_;
  int repeats_left_ = 0;  // -1: forever
  platform::Time start_ = 0;
  platform::Time limit_ = 0;
  platform::Time next_poll_ = 0;
  double total_ = 0;
  std::optional<uint16_t> seek_target_;  // the position of the last seek
  uint16_t seek_row_ = 0;                // and its row
  const SongMap* map_ = nullptr;
  const PlayTitle* title_ = nullptr;
  int passes_ = 0;  // the times the song has begun again
  double song_base_ = 0;
  platform::Time song_base_at_ = 0;
  bool anchor_ = false;  // the song time counts from the row a seek goes to
  bool paused_ = false;
  bool over_ = false;
  PlayEnd end_;
};

}  // namespace apps
