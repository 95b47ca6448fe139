// The keys a listener types while modplay plays, as requests:
//   space          pause / go on
//   q, Escape      quit
//   Right / Left   one song position forward / back
//   Up / Down      four song positions forward / back
//   n / p          the next / the previous file
//   1 .. 8         mute or unmute that channel
//   + or = / -     gain up / down a step
// The terminal sends the arrows as escape sequences (ESC [ C, or ESC O C in
// its application mode), so the map is a small state machine fed the bytes
// as they come and told when nothing has come for a while: Escape is the
// key only when nothing follows it within kEscapeWait. Any other sequence
// (a function key, Alt with a key, an arrow with Shift) is swallowed whole.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>

#include "apps/modplay/play_controls.h"

namespace apps {

class KeyMap {
 public:
  // Terminals send a sequence's bytes together; a person takes far longer
  // to type Escape and then `[`.
  static constexpr std::chrono::milliseconds kEscapeWait{40};

  // The request that `byte` completes, if any.
  std::optional<PlayRequest> Feed(uint8_t byte);
  // Nothing has come for `since_last_byte`: an Escape left alone that long
  // is the key, and a sequence cut short is dropped.
  std::optional<PlayRequest> Silence(std::chrono::milliseconds since_last_byte);
  // Whether an Escape or a sequence waits for more bytes (the reader then
  // calls Silence once no more come).
  bool Waiting() const { return state_ != State::kGround; }

 private:
  enum class State {
    kGround,
    kEscape,  // ESC
    kCsi,     // ESC [ and maybe parameters: up to a final byte
    kSs3,     // ESC O: one final byte
  };
  std::optional<PlayRequest> AfterEscape(uint8_t byte);
  std::optional<PlayRequest> InSequence(uint8_t byte);
  State state_ = State::kGround;
  bool parameters_ = false;  // the sequence has bytes before its final one
};

// The request of a key that is one byte (space, a letter, a digit, + - =).
std::optional<PlayRequest> RequestForKey(uint8_t byte);

}  // namespace apps
