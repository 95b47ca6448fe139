// The text console: clear, write, line end, read one key, key pressed.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

class Machine;

// Where console text goes (the host terminal, or a test's buffer).
struct ConsoleOutput {
  std::function<void()> clear;
  std::function<void(std::string_view)> write;
};

class Console {
 public:
  explicit Console(Machine& machine) : machine_(machine) {}

  void SetOutput(ConsoleOutput out) { out_ = std::move(out); }
  void Clear();
  void Write(std::string_view text);
  void WriteLine(std::string_view text = {});
  // Waits for a key and returns its character code without echo. A key
  // without a character code gives 0 and keeps its scan code for the next
  // read.
  uint8_t ReadKey();
  // True while a key waits in the BIOS buffer or a scan code is kept.
  bool KeyPressed() const;

  // Everything written since the last clear, for tests and the end screen.
  const std::string& Text() const { return text_; }

 private:
  Machine& machine_;
  ConsoleOutput out_;
  std::string text_;
  int pending_scan_ = -1;
};

}  // namespace platform
