#include "apps/modplay/key_map.h"

namespace apps {

namespace {

constexpr uint8_t kEsc = 0x1B;

// The final byte of an arrow's sequence without parameters.
std::optional<PlayRequest> RequestForArrow(uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return PlayRequest{PlayAction::kSeek, 4};
    case 'B':
      return PlayRequest{PlayAction::kSeek, -4};
    case 'C':
      return PlayRequest{PlayAction::kSeek, 1};
    case 'D':
      return PlayRequest{PlayAction::kSeek, -1};
    default:
      return std::nullopt;
  }
}

bool IsFinal(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
// Parameter bytes (0x30..0x3F) and intermediate bytes (0x20..0x2F).
bool IsInner(uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }

}  // namespace

std::optional<PlayRequest> RequestForKey(uint8_t byte) {
  switch (byte) {
    case ' ':
      return PlayRequest{PlayAction::kTogglePause};
    case 'q':
      return PlayRequest{PlayAction::kQuit};
    case 'n':
      return PlayRequest{PlayAction::kNextFile, 1};
    case 'p':
      return PlayRequest{PlayAction::kNextFile, -1};
    case '+':
    case '=':
      return PlayRequest{PlayAction::kGain, 1};
    case '-':
      return PlayRequest{PlayAction::kGain, -1};
    default:
      if (byte >= '1' && byte <= '8') return PlayRequest{PlayAction::kToggleMute, byte - '1'};
      return std::nullopt;
  }
}

std::optional<PlayRequest> KeyMap::Feed(uint8_t byte) {
  switch (state_) {
    case State::kGround:
      if (byte == kEsc) {
        state_ = State::kEscape;
        return std::nullopt;
      }
      return RequestForKey(byte);
    case State::kEscape:
      return AfterEscape(byte);
    case State::kCsi:
    case State::kSs3:
      return InSequence(byte);
  }
  return std::nullopt;
}

std::optional<PlayRequest> KeyMap::AfterEscape(uint8_t byte) {
  parameters_ = false;
  if (byte == '[') {
    state_ = State::kCsi;
  } else if (byte == 'O') {
    state_ = State::kSs3;
  } else if (byte == kEsc) {
    // The first Escape had nothing after it: it was the key, and this one
    // starts anew.
    return PlayRequest{PlayAction::kQuit};
  } else {
    // Alt with a key (ESC x), or a control character after Escape: dropped
    // with the Escape.
    state_ = State::kGround;
  }
  return std::nullopt;
}

std::optional<PlayRequest> KeyMap::InSequence(uint8_t byte) {
  if (byte == kEsc) {
    // A new sequence cuts the unfinished one off, which is dropped.
    state_ = State::kEscape;
    return std::nullopt;
  }
  if (IsInner(byte)) {
    parameters_ = true;
    return std::nullopt;
  }
  state_ = State::kGround;
  // A control character or a byte beyond ASCII inside a sequence ends it,
  // unfinished: both are dropped.
  if (!IsFinal(byte) || parameters_) return std::nullopt;
  return RequestForArrow(byte);
}

std::optional<PlayRequest> KeyMap::Silence(std::chrono::milliseconds since_last_byte) {
  if (state_ == State::kGround || since_last_byte < kEscapeWait) return std::nullopt;
  const bool lone_escape = state_ == State::kEscape;
  state_ = State::kGround;
  if (lone_escape) return PlayRequest{PlayAction::kQuit};
  return std::nullopt;
}

}  // namespace apps
