// The keys a listener types while modplay plays, as requests:
//   space          pause / go on
//   q, Escape      quit
//   Right / Left   one song position forward / back
//   Up / Down      four song positions forward / back
//   n / p          the next / the previous file
//   1 .. 8         mute or unmute that channel
//   + or = / -     gain up / down a step
//   ] / [          ten seconds forward / back
//   h or ?         the keys
//   i              the samples' names
// The terminal's bytes are read as keys by host::EscapeDecoder, fed the
// bytes as they come and told when nothing has come for a while: Escape is
// the key only when nothing follows it within kEscapeWait, and a sequence
// it does not know is swallowed whole. Every other key does nothing.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "apps/modplay/play_controls.h"
#include "host/os/escape_decoder.h"
#include "viewer/keys.h"

namespace apps {

class KeyMap {
 public:
  static constexpr std::chrono::milliseconds kEscapeWait = host::EscapeDecoder::kEscapeWait;

  // The request that `byte` completes, if any.
  std::optional<PlayRequest> Feed(uint8_t byte);
  // Nothing has come for `since_last_byte`: an Escape left alone that long
  // is the key, and a sequence cut short is dropped.
  std::optional<PlayRequest> Silence(std::chrono::milliseconds since_last_byte);
  // Whether an Escape or a sequence waits for more bytes (the reader then
  // calls Silence once no more come).
  bool Waiting() const { return keys_.Waiting(); }

 private:
  host::EscapeDecoder keys_;
};

// The keys as --help and the h key list them: a heading line, then a line
// a key.
std::string KeysHelp();

// The request of a key.
std::optional<PlayRequest> RequestForKey(viewer::KeyPress key);

}  // namespace apps
