// What a listener can ask of modplay while a file plays, and what the
// player shows back: the meeting point of the play loop and its terminal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace apps {

enum class PlayAction {
  kTogglePause,
  kQuit,         // stop playing, no more files
  kSeek,         // `amount` song positions forward (negative: back)
  kNextFile,     // `amount` files forward (negative: back)
  kToggleMute,   // channel `amount` (0-based)
  kGain,         // `amount` steps of kGainStepDb up (negative: down)
  kSeekTime,     // `amount` seconds forward (negative: back)
  kShowKeys,     // tell the keys
  kShowSamples,  // tell the samples' names
};

struct PlayRequest {
  PlayAction action;
  int amount = 0;
  bool operator==(const PlayRequest&) const = default;
};

constexpr double kGainStepDb = 1.0;
// The seconds a time seek key moves.
constexpr int kSeekStepSeconds = 10;

// The layout of the file playing, shown once when it starts.
struct PlayTitle {
  std::string file;    // as given on the command line, printable
  std::string title;   // the module's song name, printable, trimmed
  std::string format;  // "M.K. 31-sample", "15-sample", ...
  uint16_t channels = 0;
  size_t file_index = 0;  // 0-based, of file_count
  size_t file_count = 1;
  // The names of the sample records (15 or 31), printable, which module
  // authors fill with their notes as often as with names.
  std::vector<std::string> sample_names;
};

// Where the playing file is, redrawn while it plays.
struct PlayStatus {
  uint16_t position = 0;  // song position playing (0-based)
  uint16_t song_length = 0;
  uint16_t pattern = 0;
  uint16_t row = 0;
  // Where the song is in seconds: the time played, moved by the seeks
  // (as far as the song's rows go) and begun at --start-time.
  double elapsed = 0;
  double total = 0;  // the song's duration in seconds; 0 when not known
  bool paused = false;
  uint8_t muted = 0;  // bit c: channel c is muted
  double gain_db = 0;
};

// The play loop's view of its listener: polled every few milliseconds of
// real time while a file plays to the audio device.
class PlayUi {
 public:
  virtual ~PlayUi() = default;
  // A file starts playing.
  virtual void Begin(const PlayTitle& title) = 0;
  // Requests typed since the last call, in order.
  virtual std::vector<PlayRequest> Poll() = 0;
  // The current state; the UI redraws at most 10 times a second however
  // often it is called.
  virtual void Show(const PlayStatus& status) = 0;
  // The file stopped playing (its end, a request, a signal): the last state
  // is drawn and the line ended.
  virtual void End(const PlayStatus& status) = 0;
  // Lines told while the file plays (the keys, the samples' names, why a
  // key did nothing), each ending in '\n': shown above the status line.
  virtual void Tell(const std::string& text) = 0;
  // Whether the states shown include the file's duration (PlayStatus::total):
  // finding it plays the whole song once more, silently, before it plays.
  virtual bool ShowsTotal() const { return true; }
  // Whether requests can come at all (keys typed): a seek by seconds needs
  // the same silent pass, which a render nobody steers is spared.
  virtual bool TakesRequests() const { return true; }
};

}  // namespace apps
