// DOS files and the environment.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace platform {

// Files of the folder the program runs in: open, read, seek to start, close.
class DosFiles {
 public:
  explicit DosFiles(std::string folder = ".") : folder_(std::move(folder)) {}
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // A handle (>= 0), or -1 with LastError() telling why. Names are taken
  // as given: relative names are found in the folder, absolute ones as they
  // are.
  int Open(const std::string& name);
  // The machine's side of a file the host opened and checked itself: the
  // next Open of `name` (as the program gives it) takes `file`, which is
  // then closed with the handle; bytes stand for a file held in memory.
  // A refusal makes that Open fail with its reason, opening nothing.
  struct Refusal {
    std::string reason;
  };
  void Provide(const std::string& name, std::FILE* file);
  void Provide(const std::string& name, std::vector<uint8_t> bytes);
  void Provide(const std::string& name, Refusal refusal);
  // Bytes read, 0 at the end of the file, -1 on error.
  int32_t Read(int handle, void* buffer, uint32_t count);
  bool SeekStart(int handle);
  void Close(int handle);
  const std::string& LastError() const { return last_error_; }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  struct Provided {
    std::FILE* file = nullptr;
    std::vector<uint8_t> bytes;
    bool in_memory = false;
    std::string refusal;
  };
  // A host file, or bytes in memory read from `position` on.
  struct OpenFile {
    std::FILE* file = nullptr;
    std::vector<uint8_t> bytes;
    size_t position = 0;
  };
  std::map<std::string, Provided> provided_;
  std::map<int, OpenFile> open_;
  int next_handle_ = 5;  // 0..4 are DOS's standard handles
  std::string last_error_;
};

class Environment {
 public:
  // The value of `name`, empty when it is not set.
  std::string Get(const std::string& name) const {
    auto it = vars_.find(name);
    return it == vars_.end() ? std::string() : it->second;
  }
  void Set(const std::string& name, const std::string& value) { vars_[name] = value; }
  void Unset(const std::string& name) { vars_.erase(name); }

 private:
  std::map<std::string, std::string> vars_;
};

// The run-time library's pseudo-random generator: a 32-bit state, 0 at
// start; each draw steps state = state * 134775813 + 1 and returns
// floor(state * n / 2^32).
class Random {
 public:
  uint16_t Next(uint16_t n) {
    state_ = state_ * 134775813u + 1u;
    return static_cast<uint16_t>((static_cast<uint64_t>(state_) * n) >> 32);
  }
  uint32_t State() const { return state_; }

 private:
  uint32_t state_ = 0;
};

}  // namespace platform
