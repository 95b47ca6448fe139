// How the emulated PC's run ends early.
#pragma once
#include <stdexcept>
#include <string>

namespace platform {

// The run-time library's fatal error: the program ends with `code` as its
// exit code after "Runtime error <code> at <place>." is written.
class RuntimeError : public std::runtime_error {
 public:
  RuntimeError(int code, std::string place)
      : std::runtime_error("Runtime error " + std::to_string(code) + " at " + place + "."),
        code_(code),
        place_(std::move(place)) {}
  int code() const { return code_; }
  const std::string& place() const { return place_; }

 private:
  int code_;
  std::string place_;
};

// The user ended the program from outside (closed the window, Ctrl+C).
class Shutdown : public std::runtime_error {
 public:
  explicit Shutdown(const std::string& why) : std::runtime_error(why) {}
};

}  // namespace platform
