/*
 * Keeps a table of four page pointers, entry 0 being video memory and the others heap blocks, and
 * a current page that clearing and the drawing code write to. InitScreenUnit has to run first,
 * since it fills entry 0. Copies take raw pointers and ignore the current page, while waiting is
 * done by polling the machine's retrace bit.
 */
#include "screen/screen.h"

#include <cstring>

namespace screen {

PageRef ScreenPage(Screen& s) { return s.pc.vga().Memory().data(); }

void InitScreenUnit(Screen& s) {
  s.PageTable = {};
  s.PageTable[0] = ScreenPage(s);
  s.CurrentPage = s.PageTable[0];
  s.PageCount = 0;
  s.ScratchHeld = false;
  s.PagesHeld = false;
}

void EnterGraphicsMode(Screen& s) {
  // Read before the switch, as LeaveGraphicsMode restores this value.
  s.SavedVideoMode = s.pc.vga().BiosGetMode();
  s.pc.vga().BiosSetMode(platform::kMode13h);
}

void LeaveGraphicsMode(Screen& s) { s.pc.vga().BiosSetMode(s.SavedVideoMode); }

void AllocatePages(Screen& s, uint8_t n) {
  for (uint8_t i = 1; i <= n; ++i) {
    s.PageTable[i] = s.pc.heap().Allocate(kPageBytes, "AllocatePages (page " + std::to_string(i) + ")");
    // ClearPage works on the current page, so the new block must be selected first.
    SelectPage(s, i);
    ClearPage(s, 0);
  }
  SelectPage(s, 0);
  s.PageCount = n;
  s.PagesHeld = true;
}

void FreePages(Screen& s) {
  // PageCount stays as it is, because FreeScratchPage looks for its block at PageCount + 1.
  for (uint8_t i = 1; i <= s.PageCount; ++i) s.pc.heap().Free(s.PageTable[i]);
  s.PagesHeld = false;
}

void AddScratchPage(Screen& s) {
  // With three pages allocated the table has no free entry. Otherwise the scratch page goes after
  // the last one, uncounted, and is left selected.
  if (s.PageCount == 3) return;
  uint8_t n = static_cast<uint8_t>(s.PageCount + 1);
  s.PageTable[n] = s.pc.heap().Allocate(kPageBytes, "AddScratchPage");
  s.ScratchHeld = true;
  SelectPage(s, n);
  ClearPage(s, 0);
}

void FreeScratchPage(Screen& s) {
  if (!s.ScratchHeld) return;
  s.pc.heap().Free(s.PageTable[s.PageCount + 1]);
  s.ScratchHeld = false;
}

void SelectPage(Screen& s, uint8_t n) { s.CurrentPage = s.PageTable[n & 3]; }

void ClearPage(Screen& s, uint8_t colour) { std::memset(s.CurrentPage, colour, kPageBytes); }

void CopyPage(const uint8_t* source, uint8_t* destination) { std::memcpy(destination, source, kPageBytes); }

void CopyPageMasked(const uint8_t* source, uint8_t* destination) {
  for (int i = 0; i < kPageBytes; ++i)
    if (source[i] != 0) destination[i] = source[i];
}

void CopyRect(const uint8_t* source, uint8_t* destination, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  // Whole two-byte units are copied, so the rectangle can widen by a column on either side: x1 =
  // 5, x2 = 8 gives start 4 and 3 units, columns 4..9.
  int start_column = x1 & ~1;
  int offset = y1 * kPageWidth + start_column;
  int units = ((x2 - start_column) >> 1) + 1;  // two-byte units a row
  for (int row = y1; row <= y2; ++row) {
    std::memcpy(destination + offset, source + offset, static_cast<size_t>(units) * 2);
    offset += kPageWidth;
  }
}

void MoveBytes(const uint8_t* source, uint8_t* destination, uint16_t count) {
  // Lowest address first, so an overlapping move towards higher addresses
  // repeats the first bytes, as the original byte loop does.
  for (uint16_t i = 0; i < count; ++i) destination[i] = source[i];
}

void WaitRetrace(Screen& s) {
  // A call made during a retrace passes this loop at once and returns when that same retrace ends.
  while (!(s.pc.In8(platform::kInputStatusPort) & platform::kRetraceBit)) {
  }
  while (s.pc.In8(platform::kInputStatusPort) & platform::kRetraceBit) {
  }
}

void WaitFrames(Screen& s, uint16_t n) {
  // The counter is wider than n, so the loop still ends when n is 65535.
  for (uint32_t i = 0; i <= n; ++i) WaitRetrace(s);
}

bool KeyWaiting(Screen& s) { return s.pc.BiosPeekKey().has_value(); }

}  // namespace screen
