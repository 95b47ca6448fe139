// The BIOS keyboard buffer (interrupt 16h functions 00h and 01h).
#pragma once
#include <array>
#include <cstdint>
#include <optional>

namespace platform {

struct Key {
  uint8_t ascii;  // 0 for keys without a character code
  uint8_t scan;   // set 1 scan code
  bool operator==(const Key&) const = default;
};

// Set 1 scan codes of the keys the show may be given. F1 to F10 follow each
// other from kF1.
namespace scan {
constexpr uint8_t kEsc = 0x01, kBackspace = 0x0E, kTab = 0x0F, kEnter = 0x1C, kSpace = 0x39, kY = 0x15, kN = 0x31;
constexpr uint8_t kUp = 0x48, kLeft = 0x4B, kRight = 0x4D, kDown = 0x50, kF1 = 0x3B, kF10 = 0x44;
constexpr uint8_t kHome = 0x47, kPageUp = 0x49, kEnd = 0x4F, kPageDown = 0x51, kInsert = 0x52, kDelete = 0x53;
}  // namespace scan

// The BIOS key (character code, set 1 scan code) of a character typed on a
// US keyboard ('\n' as Enter); scan code 0 for a character no key makes.
Key KeyForCharacter(unsigned char c);

// A ring of 16 slots of which 15 hold keys; a key arriving at a full buffer
// is dropped.
class KeyboardBuffer {
 public:
  bool Push(Key key) {
    size_t next = (tail_ + 1) % slots_.size();
    if (next == head_) return false;
    slots_[tail_] = key;
    tail_ = next;
    return true;
  }
  // Function 01h: the waiting key, left in the buffer.
  std::optional<Key> Peek() const {
    if (head_ == tail_) return std::nullopt;
    return slots_[head_];
  }
  // Function 00h without the wait: removes and returns the waiting key.
  std::optional<Key> Pop() {
    if (head_ == tail_) return std::nullopt;
    Key k = slots_[head_];
    head_ = (head_ + 1) % slots_.size();
    return k;
  }
  size_t Count() const { return (tail_ + slots_.size() - head_) % slots_.size(); }

 private:
  std::array<Key, 16> slots_{};
  size_t head_ = 0;
  size_t tail_ = 0;
};

}  // namespace platform
