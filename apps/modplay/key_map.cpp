/*
 * Turns the terminal's bytes into play requests in two steps: the decoder held by KeyMap gathers
 * bytes into a key, and RequestForKey, which keeps no state, maps that key to an action with a
 * signed amount. Feed and Silence differ only in what they tell the decoder, and both send a
 * completed key through the same mapping. The help text is written by hand beside it, so a key
 * changed in one has to be changed in the other.
 */
#include "apps/modplay/key_map.h"

namespace apps {

std::string KeysHelp() {
  return "Keys while it plays:\n"
         "  space          pause and resume\n"
         "  q, Esc         quit\n"
         "  Left, Right    one song position back, forward\n"
         "  Down, Up       four song positions back, forward\n"
         "  [, ]           ten seconds back, forward\n"
         "  p, n           the previous file (the first: again), the next file\n"
         "  1 ... 8        mute or unmute that channel (of those the module has)\n"
         "  -, +           gain down, up by 1 dB\n"
         "  i              the samples' names (where authors write their notes)\n"
         "  h, ?           these keys\n";
}

// Named keys are settled first and leave within their own switch, so Character() is read only of a
// key that has no name.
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
    // On a US keyboard '+' is Shift with '=', so the bare key raises the gain too.
    case '=':
      return PlayRequest{PlayAction::kGain, 1};
    case '-':
      return PlayRequest{PlayAction::kGain, -1};
    case ']':
      return PlayRequest{PlayAction::kSeekTime, kSeekStepSeconds};
    case '[':
      return PlayRequest{PlayAction::kSeekTime, -kSeekStepSeconds};
    case 'h':
    case '?':
      return PlayRequest{PlayAction::kShowKeys};
    case 'i':
      return PlayRequest{PlayAction::kShowSamples};
    default:
      // The request counts channels from 0: '1' gives 0 and '8' gives 7. Whether the module has
      // that channel is not checked here.
      if (c >= '1' && c <= '8') return PlayRequest{PlayAction::kToggleMute, c - '1'};
      return std::nullopt;
  }
}

std::optional<PlayRequest> KeyMap::Feed(uint8_t byte) {
  const std::optional<viewer::KeyPress> key = keys_.Feed(byte);
  // An empty result means either that the key is still incomplete or that it has no request.
  return key ? RequestForKey(*key) : std::nullopt;
}

std::optional<PlayRequest> KeyMap::Silence(std::chrono::milliseconds since_last_byte) {
  const std::optional<viewer::KeyPress> key = keys_.Silence(since_last_byte);
  return key ? RequestForKey(*key) : std::nullopt;
}

}  // namespace apps
