#include "apps/modplay/terminal_ui.h"

#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "apps/modplay/key_map.h"
#include "apps/modplay/status_line.h"
#include "host/os/terminal.h"

namespace apps {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kRedrawInterval{100};
// The width assumed when standard error does not tell its own.
constexpr size_t kDefaultColumns = 80;

class TerminalUi : public PlayUi {
 public:
  TerminalUi(bool quiet, std::FILE* err) : err_(err), show_title_(!quiet), show_status_(!quiet && isatty(fileno(err))) {
    TakeKeys();
  }
  ~TerminalUi() override {
    EndLine();
    terminal_.Restore();
  }

  void Begin(const PlayTitle& title) override {
    EndLine();
    title_ = title;
    status_.reset();
    drawn_.clear();
    drawn_at_ = {};
    if (!show_title_) return;
    // On a terminal it fits the width, as the status line does.
    std::fprintf(err_, "%s\n", (show_status_ ? TitleLine(title_, Columns()) : TitleLine(title_)).c_str());
    std::fflush(err_);
  }

  std::vector<PlayRequest> Poll() override {
    std::vector<PlayRequest> requests;
    ReadKeys(&requests);
    DrawWhenDue();
    return requests;
  }

  void Show(const PlayStatus& status) override {
    status_ = status;
    DrawWhenDue();
  }

  void End(const PlayStatus& status) override {
    status_ = status;
    if (show_status_) Draw();
    EndLine();
  }

  // Above the status line, which is drawn again below the text at once;
  // nothing with --quiet.
  void Tell(const std::string& text) override {
    if (!show_title_) return;
    if (line_open_) std::fputs("\r\033[K", err_);
    std::fputs(text.c_str(), err_);
    std::fflush(err_);
    line_open_ = false;
    drawn_.clear();
    if (show_status_) Draw();
  }

  // Only the status line, on a terminal, shows it.
  bool ShowsTotal() const override { return show_status_; }
  // Only keys typed on a terminal reach it.
  bool TakesRequests() const override { return terminal_.InputIsTerminal(); }

 private:
  // The terminal's width, read again each time (it may have been resized).
  size_t Columns() const {
    const int columns = host::TerminalColumns(fileno(err_));
    return columns > 0 ? static_cast<size_t>(columns) : kDefaultColumns;
  }
  // Key mode, when keys typed reach the program: from the start, or once
  // it is brought to the foreground (fg), and again each time it comes
  // back there.
  bool TakeKeys() {
    if (!terminal_.InputIsTerminal()) return false;
    const bool was_foreground = foreground_;
    foreground_ = terminal_.InForeground();
    if (!foreground_) return false;
    if (!terminal_.InKeyMode())
      terminal_.EnterKeyMode();
    else if (!was_foreground)
      terminal_.RenewKeyMode();
    return true;
  }

  void ReadKeys(std::vector<PlayRequest>* requests) {
    if (!TakeKeys()) return;
    while (auto byte = terminal_.ReadByte(0)) {
      last_byte_ = Clock::now();
      if (auto r = keys_.Feed(*byte)) requests->push_back(*r);
    }
    if (!keys_.Waiting()) return;
    auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_byte_);
    if (auto r = keys_.Silence(quiet)) requests->push_back(*r);
  }

  void DrawWhenDue() {
    if (show_status_ && status_ && Clock::now() - drawn_at_ >= kRedrawInterval) Draw();
  }

  // Nothing is drawn from the background, where it would run through the
  // shell's lines; the line left there is the shell's.
  void Draw() {
    if (!status_) return;
    if (!host::ForegroundOn(fileno(err_))) {
      line_open_ = false;
      return;
    }
    drawn_at_ = Clock::now();
    std::string line = StatusLine(title_, *status_, Columns());
    if (line_open_ && line == drawn_) return;
    std::fprintf(err_, "\r%s\033[K", line.c_str());
    std::fflush(err_);
    drawn_ = std::move(line);
    line_open_ = true;
  }

  // The status line is left for good: what follows starts below it.
  void EndLine() {
    if (!line_open_) return;
    std::fputc('\n', err_);
    std::fflush(err_);
    line_open_ = false;
  }

  std::FILE* err_;
  const bool show_title_;
  const bool show_status_;
  host::Terminal terminal_;
  bool foreground_ = true;
  KeyMap keys_;
  Clock::time_point last_byte_{};
  PlayTitle title_;
  std::optional<PlayStatus> status_;
  Clock::time_point drawn_at_{};
  std::string drawn_;
  bool line_open_ = false;
};

}  // namespace

std::unique_ptr<PlayUi> MakeTerminalUi(bool quiet, std::FILE* err) { return std::make_unique<TerminalUi>(quiet, err); }

}  // namespace apps
