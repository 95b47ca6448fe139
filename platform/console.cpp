/*
 * Passes console text to optional host callbacks while keeping its own copy, and hands a key
 * without a character code to the caller in two reads.
 */
#include "platform/console.h"

#include "platform/machine.h"

namespace platform {

void Console::Clear() {
  text_.clear();
  if (out_.clear) out_.clear();
}

void Console::Write(std::string_view text) {
  text_ += text;
  if (out_.write) out_.write(text);
}

void Console::WriteLine(std::string_view text) {
  Write(text);
  Write("\n");
}

uint8_t Console::ReadKey() {
  if (pending_scan_ >= 0) {
    auto scan = static_cast<uint8_t>(pending_scan_);
    pending_scan_ = -1;
    return scan;
  }
  Key key = machine_.BiosReadKey();
  // With ascii 0 and scan 72, this call returns 0 and the next returns 72 without asking the BIOS.
  if (key.ascii == 0) pending_scan_ = key.scan;
  return key.ascii;
}

bool Console::KeyPressed() const { return pending_scan_ >= 0 || machine_.BiosPeekKey().has_value(); }

}  // namespace platform
