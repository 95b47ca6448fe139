/*
 * Finds a character's key by its place in one of four keyboard rows, or in a switch for keys
 * outside them, and pairs code with character.
 */
#include "platform/keyboard.h"

#include <cstring>

namespace platform {

namespace {

// Set 1 scan codes of the keys of a US keyboard, by character.
uint8_t ScanForCharacter(unsigned char c) {
  static const char* const rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  // Codes run consecutively along a row, so 'e', at index 2 of the second, gives 0x10 + 2 = 0x12.
  static const uint8_t starts[] = {0x02, 0x10, 0x1E, 0x2B};
  static const char* const shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
  for (int r = 0; r < 4; ++r) {
    const char* p = std::strchr(rows[r], c);
    // strchr matches a zero character at the string's terminator, hence the test of c.
    if (p && c) return static_cast<uint8_t>(starts[r] + (p - rows[r]));
    p = std::strchr(shifted[r], c);
    if (p && c) return static_cast<uint8_t>(starts[r] + (p - shifted[r]));
  }
  switch (c) {
    case ' ':
      return scan::kSpace;
    case '\r':
    case '\n':
      return scan::kEnter;
    case 27:
      return scan::kEsc;
    case '\t':
      return scan::kTab;
    case 127:
    case 8:
      return scan::kBackspace;
    default:
      return 0;
  }
}

}  // namespace

Key KeyForCharacter(unsigned char c) {
  if (c == '\n') c = '\r';
  return {c, ScanForCharacter(c)};
}

}  // namespace platform
