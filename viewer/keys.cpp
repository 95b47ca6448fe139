/*
 * Translates between DOM key names, key presses and BIOS key codes through one constant table
 * indexed by NamedKey. KeyOfDomName turns a name into a KeyPress, which BiosKey turns into a code;
 * DomName leads from a named key back to its name. Typed characters bypass the table. A
 * compile-time check guards the row order that the indexing needs.
 */
#include "viewer/keys.h"

#include <array>

namespace viewer {

namespace {

namespace scan = platform::scan;

// bios holds the character code, then the scan code. Keys that type nothing have character 0, and
// {0, 0} marks a key given no code here.
struct NamedKeyInfo {
  NamedKey key;
  std::string_view dom_name;
  platform::Key bios;
};

constexpr platform::Key Scan(uint8_t code) { return {0, code}; }
// Holds for n from 1 to 10 only, where the scan codes run on without a gap: 10 gives kF1 + 9.
constexpr platform::Key FunctionScan(int n) { return Scan(static_cast<uint8_t>(scan::kF1 + n - 1)); }

// In the order of NamedKey.
constexpr std::array<NamedKeyInfo, kNamedKeyCount> kNamedKeys = {{
    {NamedKey::kEscape, "Escape", {27, scan::kEsc}},
    {NamedKey::kEnter, "Enter", {13, scan::kEnter}},
    {NamedKey::kSpace, " ", {' ', scan::kSpace}},
    {NamedKey::kBackspace, "Backspace", {8, scan::kBackspace}},
    {NamedKey::kTab, "Tab", {9, scan::kTab}},
    {NamedKey::kUp, "ArrowUp", Scan(scan::kUp)},
    {NamedKey::kDown, "ArrowDown", Scan(scan::kDown)},
    {NamedKey::kLeft, "ArrowLeft", Scan(scan::kLeft)},
    {NamedKey::kRight, "ArrowRight", Scan(scan::kRight)},
    {NamedKey::kHome, "Home", Scan(scan::kHome)},
    {NamedKey::kEnd, "End", Scan(scan::kEnd)},
    {NamedKey::kPageUp, "PageUp", Scan(scan::kPageUp)},
    {NamedKey::kPageDown, "PageDown", Scan(scan::kPageDown)},
    {NamedKey::kInsert, "Insert", Scan(scan::kInsert)},
    {NamedKey::kDelete, "Delete", Scan(scan::kDelete)},
    {NamedKey::kF1, "F1", FunctionScan(1)},
    {NamedKey::kF2, "F2", FunctionScan(2)},
    {NamedKey::kF3, "F3", FunctionScan(3)},
    {NamedKey::kF4, "F4", FunctionScan(4)},
    {NamedKey::kF5, "F5", FunctionScan(5)},
    {NamedKey::kF6, "F6", FunctionScan(6)},
    {NamedKey::kF7, "F7", FunctionScan(7)},
    {NamedKey::kF8, "F8", FunctionScan(8)},
    {NamedKey::kF9, "F9", FunctionScan(9)},
    {NamedKey::kF10, "F10", FunctionScan(10)},
    {NamedKey::kF11, "F11", {0, 0}},
    {NamedKey::kF12, "F12", {0, 0}},
    {NamedKey::kPause, "Pause", {0, 0}},
}};

// A forgotten row also fails, as the array's last entry would then be zero-filled and not match
// its index.
constexpr bool InOrder() {
  for (int i = 0; i < kNamedKeyCount; ++i)
    if (static_cast<int>(kNamedKeys[static_cast<size_t>(i)].key) != i) return false;
  // Checks that the codes FunctionScan counts up from kF1 really end at kF10.
  return kNamedKeys[static_cast<size_t>(NamedKey::kF10)].bios.scan == scan::kF10;
}
static_assert(InOrder(), "kNamedKeys lists the keys in the order of NamedKey");

// There is no range check: key must be one of the table's enumerators.
const NamedKeyInfo& Info(NamedKey key) { return kNamedKeys[static_cast<size_t>(key)]; }

}  // namespace

platform::Key BiosKey(KeyPress key) {
  if (key.IsNamed()) return Info(key.Name()).bios;
  return platform::KeyForCharacter(key.Character());
}

std::optional<KeyPress> KeyOfDomName(std::string_view name) {
  // The table goes first, so " " becomes the named space key and not a typed character.
  for (const NamedKeyInfo& info : kNamedKeys)
    if (name == info.dom_name) return KeyPress::Named(info.key);
  // The cast matters where char is signed: a byte such as 0xE9 would be negative and pass as
  // ASCII. Empty names and unlisted longer ones, such as "Shift", give nullopt.
  if (name.size() == 1 && static_cast<unsigned char>(name[0]) < 128)
    return KeyPress::Typed(static_cast<uint8_t>(name[0]));
  return std::nullopt;
}

std::string_view DomName(NamedKey key) { return Info(key).dom_name; }

}  // namespace viewer
