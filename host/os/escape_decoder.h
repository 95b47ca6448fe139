// The keys in the bytes a terminal sends. A key without a character comes
// as an escape sequence (ESC [ A for Up, ESC O A in the terminal's
// application mode, ESC [ 5 ~ for Page Up, ESC O P for F1), so the decoder
// is a small state machine fed the bytes as they come and told when nothing
// has come for a while: Escape is the key only when nothing follows it
// within kEscapeWait. A sequence it does not know (Alt with a key, an arrow
// with Shift or Ctrl) is swallowed whole; every other byte is a character
// typed.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>

#include "viewer/keys.h"

namespace host {

class EscapeDecoder {
 public:
  // Terminals send a sequence's bytes together; a person takes far longer
  // to type Escape and then `[`.
  static constexpr std::chrono::milliseconds kEscapeWait{40};

  // The key that `byte` completes, if any.
  std::optional<viewer::KeyPress> Feed(uint8_t byte);
  // Nothing has come for `since_last_byte`: an Escape left alone that long
  // is the key, and a sequence cut short is dropped.
  std::optional<viewer::KeyPress> Silence(std::chrono::milliseconds since_last_byte);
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
  std::optional<viewer::KeyPress> AfterEscape(uint8_t byte);
  std::optional<viewer::KeyPress> InSequence(uint8_t byte);
  std::optional<viewer::KeyPress> Final(uint8_t byte) const;
  State state_ = State::kGround;
  // The parameter of ESC [ N ~ while it is all digits (and short); -1 with
  // no parameter yet, -2 once it is anything else.
  int number_ = -1;
};

}  // namespace host
