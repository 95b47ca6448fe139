#include "apps/modplay/text_columns.h"

#include <locale.h>
#include <wchar.h>

#include <cstdint>

namespace apps {

namespace {

// The length of the UTF-8 sequence at the start of `text` and the
// character it encodes; a byte that starts none is taken alone, as itself.
size_t Decode(std::string_view text, char32_t* code) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  *code = lead;
  const size_t length = lead >= 0xF0 && lead <= 0xF4  ? 4
                        : lead >= 0xE0 && lead < 0xF0 ? 3
                        : lead >= 0xC2 && lead < 0xE0 ? 2
                                                      : 1;
  if (length == 1 || text.size() < length) return 1;
  char32_t c = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 1;
    c = c << 6 | (byte(i) & 0x3F);
  }
  *code = c;
  return length;
}

// The columns of one character, by the C library's UTF-8 table whatever
// the program's locale; one when that table is missing or has no width
// for it (an unassigned character, which terminals show as one).
size_t CharacterColumns(char32_t code) {
  if (code < 0x80) return 1;
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return 1;
  const locale_t before = uselocale(utf8);
  const int width = wcwidth(static_cast<wchar_t>(code));
  uselocale(before);
  return width < 0 ? 1 : static_cast<size_t>(width);
}

}  // namespace

size_t TextColumns(std::string_view text) {
  size_t columns = 0;
  while (!text.empty()) {
    char32_t code = 0;
    const size_t length = Decode(text, &code);
    columns += CharacterColumns(code);
    text.remove_prefix(length);
  }
  return columns;
}

std::string FitColumns(std::string_view text, size_t columns) {
  size_t used = 0;
  size_t kept = 0;
  while (kept < text.size()) {
    char32_t code = 0;
    const size_t length = Decode(text.substr(kept), &code);
    used += CharacterColumns(code);
    if (used > columns) break;
    kept += length;
  }
  return std::string(text.substr(0, kept));
}

std::string LastColumns(std::string_view text, size_t columns) {
  size_t left = TextColumns(text);
  size_t start = 0;
  while (left > columns && start < text.size()) {
    char32_t code = 0;
    const size_t length = Decode(text.substr(start), &code);
    left -= CharacterColumns(code);
    start += length;
  }
  // Combining marks of the character cut off go with it.
  while (start < text.size()) {
    char32_t code = 0;
    const size_t length = Decode(text.substr(start), &code);
    if (CharacterColumns(code) != 0) break;
    start += length;
  }
  return std::string(text.substr(start));
}

}  // namespace apps
