#include "apps/modplay/key_map.h"

namespace apps {

std::optional<PlayRequest> RequestForKey(viewer::KeyPress key) {
  using viewer::NamedKey;
  if (key.IsNamed()) {
    switch (key.Name()) {
      case NamedKey::kSpace:
        return PlayRequest{PlayAction::kTogglePause};
      case NamedKey::kEscape:
        return PlayRequest{PlayAction::kQuit};
      case NamedKey::kUp:
        return PlayRequest{PlayAction::kSeek, 4};
      case NamedKey::kDown:
        return PlayRequest{PlayAction::kSeek, -4};
      case NamedKey::kRight:
        return PlayRequest{PlayAction::kSeek, 1};
      case NamedKey::kLeft:
        return PlayRequest{PlayAction::kSeek, -1};
      default:
        return std::nullopt;
    }
  }
  const uint8_t c = key.Character();
  switch (c) {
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
      if (c >= '1' && c <= '8') return PlayRequest{PlayAction::kToggleMute, c - '1'};
      return std::nullopt;
  }
}

std::optional<PlayRequest> KeyMap::Feed(uint8_t byte) {
  const std::optional<viewer::KeyPress> key = keys_.Feed(byte);
  return key ? RequestForKey(*key) : std::nullopt;
}

std::optional<PlayRequest> KeyMap::Silence(std::chrono::milliseconds since_last_byte) {
  const std::optional<viewer::KeyPress> key = keys_.Silence(since_last_byte);
  return key ? RequestForKey(*key) : std::nullopt;
}

}  // namespace apps
