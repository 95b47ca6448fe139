#include "host/os/standard_streams.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintableName, EscapesWhatCouldBreakAMessageAndKeepsUtf8) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"plain name.mod", "plain name.mod"},
      {"a\nb\tc\r", "a\\x0Ab\\x09c\\x0D"},
      {"\x1b[2J\x7f", "\\x1B[2J\\x7F"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
      // A sequence cut short, a lone continuation byte, bytes never in UTF-8.
      {"\xc3", "\\xC3"},
      {"\xe2\x82x", "\\xE2\\x82x"},
      {"\x80\xff\xfe", "\\x80\\xFF\\xFE"},
      // Overlong forms, a surrogate, beyond U+10FFFF, a C1 control (CSI).
      {"\xc0\xaf", "\\xC0\\xAF"},
      {"\xe0\x80\xaf", "\\xE0\\x80\\xAF"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"\xc2\x9b"
       "31m",
       "\\xC2\\x9B"
       "31m"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::PrintableName(c.text), c.shown) << c.shown;
}

}  // namespace
