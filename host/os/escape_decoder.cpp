#include "host/os/escape_decoder.h"

namespace host {

namespace {

using viewer::KeyPress;
using viewer::NamedKey;

constexpr uint8_t kEsc = 0x1B;
constexpr int kNoNumber = -1;
constexpr int kNotANumber = -2;

bool IsFinal(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
// Parameter bytes (0x30..0x3F) and intermediate bytes (0x20..0x2F).
bool IsInner(uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }

// The final byte of ESC [ X or ESC O X: the arrows, Home and End; F1 to F4
// after ESC O.
std::optional<KeyPress> Letter(uint8_t final_byte, bool ss3) {
  switch (final_byte) {
    case 'A':
      return KeyPress::Named(NamedKey::kUp);
    case 'B':
      return KeyPress::Named(NamedKey::kDown);
    case 'C':
      return KeyPress::Named(NamedKey::kRight);
    case 'D':
      return KeyPress::Named(NamedKey::kLeft);
    case 'H':
      return KeyPress::Named(NamedKey::kHome);
    case 'F':
      return KeyPress::Named(NamedKey::kEnd);
    default:
      break;
  }
  if (ss3 && final_byte >= 'P' && final_byte <= 'S') return KeyPress::Named(viewer::FunctionKey(final_byte - 'P' + 1));
  return std::nullopt;
}

// ESC [ N ~: the editing keys and the function keys (VT220 and xterm;
// 7 and 8 are rxvt's Home and End, 11 to 14 its F1 to F4).
std::optional<KeyPress> Numbered(int n) {
  switch (n) {
    case 1:
    case 7:
      return KeyPress::Named(NamedKey::kHome);
    case 2:
      return KeyPress::Named(NamedKey::kInsert);
    case 3:
      return KeyPress::Named(NamedKey::kDelete);
    case 4:
    case 8:
      return KeyPress::Named(NamedKey::kEnd);
    case 5:
      return KeyPress::Named(NamedKey::kPageUp);
    case 6:
      return KeyPress::Named(NamedKey::kPageDown);
    default:
      break;
  }
  if (n >= 11 && n <= 15) return KeyPress::Named(viewer::FunctionKey(n - 10));  // F1 .. F5
  if (n >= 17 && n <= 21) return KeyPress::Named(viewer::FunctionKey(n - 11));  // F6 .. F10
  if (n == 23 || n == 24) return KeyPress::Named(viewer::FunctionKey(n - 12));  // F11, F12
  return std::nullopt;
}

}  // namespace

std::optional<KeyPress> EscapeDecoder::Feed(uint8_t byte) {
  switch (state_) {
    case State::kGround:
      if (byte == kEsc) {
        state_ = State::kEscape;
        return std::nullopt;
      }
      return KeyPress::Typed(byte);
    case State::kEscape:
      return AfterEscape(byte);
    case State::kCsi:
    case State::kSs3:
      return InSequence(byte);
  }
  return std::nullopt;
}

std::optional<KeyPress> EscapeDecoder::AfterEscape(uint8_t byte) {
  number_ = kNoNumber;
  if (byte == '[') {
    state_ = State::kCsi;
  } else if (byte == 'O') {
    state_ = State::kSs3;
  } else if (byte == kEsc) {
    // The first Escape had nothing after it: it was the key, and this one
    // starts anew.
    return KeyPress::Named(NamedKey::kEscape);
  } else {
    // Alt with a key (ESC x), or a control character after Escape: dropped
    // with the Escape.
    state_ = State::kGround;
  }
  return std::nullopt;
}

std::optional<KeyPress> EscapeDecoder::InSequence(uint8_t byte) {
  if (byte == kEsc) {
    // A new sequence cuts the unfinished one off, which is dropped.
    state_ = State::kEscape;
    return std::nullopt;
  }
  if (IsInner(byte)) {
    const bool digit = byte >= '0' && byte <= '9';
    if (!digit || state_ == State::kSs3 || number_ == kNotANumber || number_ > 99) {
      number_ = kNotANumber;
    } else {
      number_ = (number_ == kNoNumber ? 0 : number_ * 10) + (byte - '0');
    }
    return std::nullopt;
  }
  // A control character or a byte beyond ASCII inside a sequence ends it,
  // unfinished: both are dropped.
  std::optional<KeyPress> key = IsFinal(byte) ? Final(byte) : std::nullopt;
  state_ = State::kGround;
  return key;
}

std::optional<KeyPress> EscapeDecoder::Final(uint8_t byte) const {
  if (number_ == kNoNumber) return Letter(byte, state_ == State::kSs3);
  if (byte == '~' && number_ >= 0) return Numbered(number_);
  return std::nullopt;
}

std::optional<KeyPress> EscapeDecoder::Silence(std::chrono::milliseconds since_last_byte) {
  if (state_ == State::kGround || since_last_byte < kEscapeWait) return std::nullopt;
  const bool lone_escape = state_ == State::kEscape;
  state_ = State::kGround;
  if (lone_escape) return KeyPress::Named(NamedKey::kEscape);
  return std::nullopt;
}

}  // namespace host
