/*
 * Drives the DAC through its ports: an index goes to the read or write index port, then red, green
 * and blue pass through the data port in that order. The DAC moves on by itself after three
 * components, so a run of entries needs one index write. The fades step a local copy of the
 * colours and write it back once per retrace, blocking until it equals the target.
 */
#include "screen/palette.h"

#include "platform/vga.h"

namespace screen {

void SetColour(Screen& s, uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  s.pc.Out8(platform::kDacWriteIndexPort, index);
  s.pc.Out8(platform::kDacDataPort, red);
  s.pc.Out8(platform::kDacDataPort, green);
  s.pc.Out8(platform::kDacDataPort, blue);
}

void GetColour(Screen& s, uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
  s.pc.Out8(platform::kDacReadIndexPort, index);
  red = s.pc.In8(platform::kDacDataPort);
  green = s.pc.In8(platform::kDacDataPort);
  blue = s.pc.In8(platform::kDacDataPort);
}

// The count is 16 bits wide because a full table is 256 entries, one more than a byte holds.
void SetPaletteRange(Screen& s, uint16_t count, uint8_t first, const uint8_t* table) {
  s.pc.Out8(platform::kDacWriteIndexPort, first);
  for (uint32_t i = 0; i < uint32_t{count} * 3; ++i) s.pc.Out8(platform::kDacDataPort, table[i]);
}

void BlackOutPalette(Screen& s) {
  s.pc.Out8(platform::kDacWriteIndexPort, 0);
  for (int i = 0; i < 768; ++i) s.pc.Out8(platform::kDacDataPort, 0);
}

void ReadPalette(Screen& s, uint8_t* buffer) {
  for (int i = 0; i < 256; ++i) {
    GetColour(s, static_cast<uint8_t>(i), buffer[i * 3], buffer[i * 3 + 1], buffer[i * 3 + 2]);
  }
}

namespace {

// The loop shared by both fades: every component of entries first..last
// steps one unit towards its target per retrace. `target` holds a triplet for
// every entry of the DAC, indexed like a Palette.
void FadeRange(Screen& s, uint8_t first, uint8_t last, const Palette& target) {
  // All 256 entries are read, even for a short range, so that working and target share the same
  // indices.
  Palette working;
  ReadPalette(s, working.data());
  const int begin = first * 3;
  const int end = (last + 1) * 3;
  for (;;) {
    for (int i = begin; i < end; ++i) {
      // Equal components stay put, so the largest difference sets the length: 10 to 13 takes three
      // passes.
      if (working[i] < target[i]) {
        ++working[i];
      } else if (working[i] > target[i]) {
        --working[i];
      }
    }
    WaitRetrace(s);
    SetPaletteRange(s, static_cast<uint16_t>(last - first + 1), first, working.data() + begin);
    // Tested after the write, so a range already at its target still takes one retrace.
    bool reached = true;
    for (int i = begin; i < end; ++i) reached = reached && working[i] == target[i];
    if (reached) return;
  }
}

}  // namespace

void FadeToColour(Screen& s, uint8_t first, uint8_t last, uint8_t red, uint8_t green, uint8_t blue) {
  Palette target;
  for (int i = 0; i < 256; ++i) {
    target[i * 3] = red;
    target[i * 3 + 1] = green;
    target[i * 3 + 2] = blue;
  }
  FadeRange(s, first, last, target);
}

void FadeToPalette(Screen& s, uint8_t first, uint8_t last, Palette target) { FadeRange(s, first, last, target); }

}  // namespace screen
