// The terminal the program was started from: raw key input, console text,
// and restoring its settings on every way out.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/os/escape_decoder.h"
#include "platform/keyboard.h"

namespace host {

class Terminal {
 public:
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool InputIsTerminal() const { return input_tty_; }
  bool OutputIsTerminal() const { return output_tty_; }
  // Whether keys typed reach the program: standard input is a terminal
  // and ForegroundOn it.
  bool InForeground() const;
  // Keys are read one at a time without echo from here on.
  void EnterKeyMode();
  bool InKeyMode() const { return raw_; }
  // The key mode set again, after the program came back to the foreground
  // without a stop and continue (`fg` of a job running in the background,
  // whose terminal the shell had in its own mode).
  void RenewKeyMode();
  // Puts the terminal back as it was; safe to call more than once. What
  // was typed and not read is dropped, so that the shell is not given it.
  void Restore();

  // Waits for one key (or the end of input: nullopt), checking for an
  // interrupt from the user every few milliseconds. The keys of a terminal
  // are read through an EscapeDecoder and given as their BIOS keys; from a
  // file or a pipe, each byte is a character.
  std::optional<platform::Key> WaitKey();
  // A key if one has been typed, without waiting (an Escape is the key
  // once EscapeDecoder::kEscapeWait has passed with nothing after it).
  std::optional<platform::Key> PollKey();
  // One byte as typed, waiting up to `timeout_ms`; nullopt when none came
  // or the input has ended.
  std::optional<uint8_t> ReadByte(int timeout_ms);
  bool InputClosed() const { return input_closed_; }

  void Clear();
  // Whether the last text written ended its line.
  bool AtLineStart() const { return at_line_start_; }
  void Write(std::string_view text);
  // The errno of the first write to standard output that failed; 0 when
  // all arrived.
  int WriteError() const { return write_error_; }

 private:
  using Clock = std::chrono::steady_clock;
  std::optional<platform::Key> ReadKey(int timeout_ms);
  bool input_tty_;
  bool output_tty_;
  bool raw_ = false;
  bool input_closed_ = false;
  bool at_line_start_ = true;
  int write_error_ = 0;
  EscapeDecoder keys_;
  Clock::time_point last_byte_{};
};

// Whether the program is the foreground job of the terminal on `fd`, or
// `fd` is none that controls it (a file, a pipe, a terminal of no job of
// its own). A job in the background that reads its terminal or changes its
// mode is stopped by the kernel, and what it writes there runs through the
// shell's lines.
bool ForegroundOn(int fd);

// The columns of the terminal on descriptor `fd`, as it is now (it may
// have been resized since the last call); 0 when `fd` is no terminal or
// it does not tell.
int TerminalColumns(int fd);

// Ctrl+Z (SIGTSTP) puts the terminal back before the program stops, and
// the continue (SIGCONT, fg) takes the key mode again.
void InstallJobControl();

// The terminal put back as it was before the key mode, for a way out that
// has no time for the Terminal (the display lost); safe in a signal handler.
void RestoreTerminalAtOnce();

using platform::KeyForCharacter;

}  // namespace host
