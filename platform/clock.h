// The machine clock: one time line for everything the show can observe.
#pragma once
#include <chrono>
#include <cstdint>
#include <thread>

namespace platform {

// Machine time in picoseconds since power-on. Events that repeat at a rate
// given as a ratio of clocks (the VGA dot clock, the 8253 input clock, the
// GF1 voice clock) are placed with exact integer arithmetic, so nothing
// drifts however long the machine runs.
using Time = int64_t;
__extension__ typedef __int128 Wide;  // for exact products of clock ratios
constexpr Time kPicosPerSecond = 1'000'000'000'000;

// Time of the n-th tick of a clock that ticks `hz_num / hz_den` times a
// second, counted from `epoch`.
constexpr Time TickTime(Time epoch, int64_t n, int64_t hz_num, int64_t hz_den = 1) {
  return epoch + static_cast<Time>(static_cast<Wide>(n) * kPicosPerSecond * hz_den / hz_num);
}

// Number of whole ticks of such a clock that have passed at time t.
constexpr int64_t TicksAt(Time epoch, Time t, int64_t hz_num, int64_t hz_den = 1) {
  if (t < epoch) return 0;
  return static_cast<int64_t>(static_cast<Wide>(t - epoch) * hz_num / (static_cast<Wide>(kPicosPerSecond) * hz_den));
}

enum class ClockMode : uint8_t {
  Virtual,   // time moves only when the program waits, straight to the next event
  RealTime,  // time follows the host's steady clock
};

// Where real time comes from: the host's steady clock, and sleeping on it.
// Tests substitute their own, to run real time without waiting.
class HostClock {
 public:
  HostClock() : start_(std::chrono::steady_clock::now()) {}
  virtual ~HostClock() = default;
  // Time since the clock was made.
  virtual Time Now() const {
    auto d = std::chrono::steady_clock::now() - start_;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() * 1000;
  }
  // Returns once Now() has reached t, or later: the host may wake late.
  virtual void SleepUntil(Time t) { std::this_thread::sleep_until(start_ + std::chrono::nanoseconds(t / 1000)); }

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace platform
