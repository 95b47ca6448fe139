#include "apps/modplay/json_text.h"

#include <cstdint>
#include <cstdio>

namespace apps {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text` of a
// character above 127 (no overlong forms, no surrogates, up to U+10FFFF);
// 0 when there is none.
size_t Utf8Sequence(std::string_view text) {
  auto at = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  auto follows = [&](size_t i) { return i < text.size() && (at(i) & 0xC0) == 0x80; };
  uint8_t c = at(0);
  if (c >= 0xC2 && c <= 0xDF) return follows(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!follows(1) || !follows(2)) return 0;
    if (c == 0xE0 && at(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && at(1) >= 0xA0) return 0;  // a surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!follows(1) || !follows(2) || !follows(3)) return 0;
    if (c == 0xF0 && at(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && at(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

void AppendEscaped(std::string& out, uint8_t c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (c >= 0x20 && c < 0x7F) {
    out += static_cast<char>(c);
    return;
  }
  char code[8];
  std::snprintf(code, sizeof code, "\\u%04x", c);
  out += code;
}

}  // namespace

std::string JsonString(std::string_view text, TextBytes bytes) {
  std::string out = "\"";
  while (!text.empty()) {
    size_t take = bytes == TextBytes::kUtf8 && static_cast<uint8_t>(text[0]) >= 0x80 ? Utf8Sequence(text) : 0;
    if (take == 2 && static_cast<uint8_t>(text[0]) == 0xC2 && static_cast<uint8_t>(text[1]) < 0xA0) {
      // A C1 control character (U+0080..U+009F): a terminal reading it raw
      // takes it for a command.
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", static_cast<uint8_t>(text[1]));
      out += code;
    } else if (take > 0) {
      out.append(text.substr(0, take));
    } else {
      AppendEscaped(out, static_cast<uint8_t>(text[0]));
      take = 1;
    }
    text.remove_prefix(take);
  }
  return out + "\"";
}

}  // namespace apps
