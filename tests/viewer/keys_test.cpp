// The keys a viewer presses: the BIOS key the show is given for each, and
// the page's KeyboardEvent.key names read as keys.
#include "viewer/keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

using platform::Key;
using viewer::KeyPress;
using viewer::NamedKey;

// Turns a key into text so that a failed comparison prints both codes: Escape becomes "{27,
// 0x01}". Both fields are in the text, so equal strings mean the same ASCII code and the same scan
// code.
std::string Shown(Key k) {
  // The longest text for two byte values, "{255, 0xFF}", takes 11 characters and the terminator;
  // snprintf would cut anything over 15.
  char text[16];
  std::snprintf(text, sizeof text, "{%d, 0x%02X}", k.ascii, k.scan);
  return text;
}

// The scan code belongs to the physical key and the ASCII code to what it types, so '1' and '!'
// share 0x02 and differ only in the first number. Arrows and function keys have ASCII 0 and are
// told apart by the scan code alone. Character 127 shares scan code 0x0E with Backspace but keeps
// its own ASCII code.
TEST(Keys, EachKeyHasTheBiosKeyOfAnAtKeyboard) {
  struct Case {
    KeyPress key;
    // {0, 0} stands for a key that gives the show nothing to read.
    Key bios;
  };
  const Case cases[] = {
      {KeyPress::Named(NamedKey::kEscape), {27, 0x01}},
      {KeyPress::Named(NamedKey::kEnter), {13, 0x1C}},
      {KeyPress::Named(NamedKey::kSpace), {' ', 0x39}},
      {KeyPress::Named(NamedKey::kBackspace), {8, 0x0E}},
      {KeyPress::Named(NamedKey::kTab), {9, 0x0F}},
      {KeyPress::Named(NamedKey::kUp), {0, 0x48}},
      {KeyPress::Named(NamedKey::kDown), {0, 0x50}},
      {KeyPress::Named(NamedKey::kLeft), {0, 0x4B}},
      {KeyPress::Named(NamedKey::kRight), {0, 0x4D}},
      {KeyPress::Named(NamedKey::kHome), {0, 0x47}},
      {KeyPress::Named(NamedKey::kEnd), {0, 0x4F}},
      {KeyPress::Named(NamedKey::kPageUp), {0, 0x49}},
      {KeyPress::Named(NamedKey::kPageDown), {0, 0x51}},
      {KeyPress::Named(NamedKey::kInsert), {0, 0x52}},
      {KeyPress::Named(NamedKey::kDelete), {0, 0x53}},
      {KeyPress::Named(NamedKey::kF1), {0, 0x3B}},
      {KeyPress::Named(NamedKey::kF5), {0, 0x3F}},
      {KeyPress::Named(NamedKey::kF10), {0, 0x44}},
      // None in the buffer the show reads.
      {KeyPress::Named(NamedKey::kF11), {0, 0}},
      {KeyPress::Named(NamedKey::kF12), {0, 0}},
      {KeyPress::Named(NamedKey::kPause), {0, 0}},
      // Characters as a US keyboard types them, Shift or not.
      {KeyPress::Typed('a'), {'a', 0x1E}},
      {KeyPress::Typed('Y'), {'Y', 0x15}},
      {KeyPress::Typed('n'), {'n', 0x31}},
      {KeyPress::Typed('1'), {'1', 0x02}},
      {KeyPress::Typed('!'), {'!', 0x02}},
      {KeyPress::Typed('/'), {'/', 0x35}},
      {KeyPress::Typed(127), {127, 0x0E}},
      // A character no key makes keeps its code, without a scan code.
      {KeyPress::Typed(1), {1, 0}},
      {KeyPress::Typed(0xE9), {0xE9, 0}},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong row. The
  // message asks IsNamed first, to print the name's number or the character's code, whichever the
  // key holds.
  for (const Case& c : cases)
    EXPECT_EQ(Shown(viewer::BiosKey(c.key)), Shown(c.bios))
        << (c.key.IsNamed() ? "named " + std::to_string(static_cast<int>(c.key.Name()))
                            : "character " + std::to_string(c.key.Character()));
}

// A key can arrive as a character or by name; both forms must compare equal, so that code handling
// the named key also handles the typed one.
TEST(Keys, TheCharactersOfNamedKeysAreThoseKeys) {
  EXPECT_EQ(KeyPress::Typed(' '), KeyPress::Named(NamedKey::kSpace));
  // Carriage return and line feed both become Enter.
  EXPECT_EQ(KeyPress::Typed('\r'), KeyPress::Named(NamedKey::kEnter));
  EXPECT_EQ(KeyPress::Typed('\n'), KeyPress::Named(NamedKey::kEnter));
  EXPECT_EQ(KeyPress::Typed(27), KeyPress::Named(NamedKey::kEscape));
  EXPECT_EQ(KeyPress::Typed('\t'), KeyPress::Named(NamedKey::kTab));
  EXPECT_EQ(KeyPress::Typed(8), KeyPress::Named(NamedKey::kBackspace));
  // What terminals send for Backspace stays a character, as they send it.
  EXPECT_FALSE(KeyPress::Typed(127).IsNamed());
  // Is matches the exact character, so a caller that accepts either case has to ask for both.
  EXPECT_TRUE(KeyPress::Typed('q').Is('q'));
  EXPECT_FALSE(KeyPress::Typed('q').Is('Q'));
  // A named key matches no character here, not even the one it types: look for Space by comparing
  // with kSpace, not with Is(' ').
  EXPECT_FALSE(KeyPress::Named(NamedKey::kSpace).Is(' '));
}

// The table pins chosen names and the refused ones; the loop after it takes each named key to its
// DOM name and back. Matching is exact, so "Enter" is a key and "enter" is not.
TEST(Keys, ThePageNamesKeysAsKeyboardEventKeyDoes) {
  struct Case {
    const char* name;
    // nullopt means that the name must give no key at all.
    std::optional<KeyPress> key;
  };
  const Case cases[] = {
      {"Enter", KeyPress::Named(NamedKey::kEnter)},
      {"Escape", KeyPress::Named(NamedKey::kEscape)},
      {" ", KeyPress::Named(NamedKey::kSpace)},
      {"Backspace", KeyPress::Named(NamedKey::kBackspace)},
      {"Tab", KeyPress::Named(NamedKey::kTab)},
      {"ArrowUp", KeyPress::Named(NamedKey::kUp)},
      {"ArrowDown", KeyPress::Named(NamedKey::kDown)},
      {"ArrowLeft", KeyPress::Named(NamedKey::kLeft)},
      {"ArrowRight", KeyPress::Named(NamedKey::kRight)},
      {"Home", KeyPress::Named(NamedKey::kHome)},
      {"End", KeyPress::Named(NamedKey::kEnd)},
      {"PageUp", KeyPress::Named(NamedKey::kPageUp)},
      {"PageDown", KeyPress::Named(NamedKey::kPageDown)},
      {"Insert", KeyPress::Named(NamedKey::kInsert)},
      {"Delete", KeyPress::Named(NamedKey::kDelete)},
      {"F1", KeyPress::Named(NamedKey::kF1)},
      {"F5", KeyPress::Named(NamedKey::kF5)},
      {"F10", KeyPress::Named(NamedKey::kF10)},
      {"F12", KeyPress::Named(NamedKey::kF12)},
      {"Pause", KeyPress::Named(NamedKey::kPause)},
      {"y", KeyPress::Typed('y')},
      {"N", KeyPress::Typed('N')},
      {"1", KeyPress::Typed('1')},
      {"~", KeyPress::Typed('~')},
      // Modifiers, keys the page does not know, names in another case,
      // characters beyond ASCII (UTF-8).
      {"Shift", std::nullopt},
      {"Control", std::nullopt},
      {"Unidentified", std::nullopt},
      {"Dead", std::nullopt},
      {"F13", std::nullopt},
      {"enter", std::nullopt},
      {"Spacebar", std::nullopt},
      {"", std::nullopt},
      {"ab", std::nullopt},
      {"\xc3\xa9", std::nullopt},
  };
  // The quotes in the message keep the empty name and the single space visible.
  for (const Case& c : cases) EXPECT_EQ(viewer::KeyOfDomName(c.name), c.key) << '"' << c.name << '"';
  // Covers the named keys that the table leaves out, such as F11. The cast needs the NamedKey
  // values to run from 0 to kNamedKeyCount - 1 without gaps. Two keys sharing one DOM name would
  // fail here, as the name can lead back to only one of them.
  for (int k = 0; k < viewer::kNamedKeyCount; ++k) {
    const auto key = static_cast<NamedKey>(k);
    EXPECT_EQ(viewer::KeyOfDomName(viewer::DomName(key)), KeyPress::Named(key)) << viewer::DomName(key);
  }
}

}  // namespace
