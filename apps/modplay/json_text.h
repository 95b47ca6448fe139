// JSON strings of the bytes modplay reports: module names, whose bytes are
// of no known encoding, and file names, which are mostly UTF-8.
#pragma once
#include <string>
#include <string_view>

namespace apps {

enum class TextBytes {
  kLatin1,  // every byte is the character of that number
  kUtf8,    // valid UTF-8 stays as it is; any other byte is taken as Latin-1
};

// `text` as a quoted JSON string, which is valid UTF-8 whatever the bytes:
// quotes, backslashes and control characters escaped, and bytes of
// characters above 127 that are not kept as UTF-8 written as \u00XX.
std::string JsonString(std::string_view text, TextBytes bytes);

}  // namespace apps
