// DOS files and the environment.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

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
  // Bytes read, 0 at the end of the file, -1 on error.
  int32_t Read(int handle, void* buffer, uint32_t count);
  bool SeekStart(int handle);
  void Close(int handle);
  const std::string& LastError() const { return last_error_; }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  std::map<int, std::FILE*> open_;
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
