// Pages and frame presentation: the page table, mode 13h entry and exit,
// whole-page and rectangle copies, and time counted in retraces.
#pragma once
#include <array>
#include <cstdint>

#include "platform/machine.h"

namespace screen {

using PageRef = uint8_t*;
constexpr int kPageWidth = 320;
constexpr int kPageHeight = 200;
constexpr int kPageBytes = kPageWidth * kPageHeight;

// The screen unit's state. Page 0 is the VGA memory; pages 1..3 come from
// the heap.
struct Screen {
  explicit Screen(platform::Machine& machine) : pc(machine) {}
  platform::Machine& pc;
  std::array<PageRef, 4> PageTable{};
  uint8_t PageCount = 0;
  PageRef CurrentPage = nullptr;
  uint8_t SavedVideoMode = 0;
  bool ScratchHeld = false;
  // Pages 1..PageCount are the heap's blocks still: FreePages leaves the
  // table and the count as they were.
  bool PagesHeld = false;
};

PageRef ScreenPage(Screen& s);

void InitScreenUnit(Screen& s);
void EnterGraphicsMode(Screen& s);
void LeaveGraphicsMode(Screen& s);
void AllocatePages(Screen& s, uint8_t n);
void FreePages(Screen& s);
void AddScratchPage(Screen& s);
void FreeScratchPage(Screen& s);
void SelectPage(Screen& s, uint8_t n);
void ClearPage(Screen& s, uint8_t colour);
void CopyPage(const uint8_t* source, uint8_t* destination);
void CopyPageMasked(const uint8_t* source, uint8_t* destination);
void CopyRect(const uint8_t* source, uint8_t* destination, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void MoveBytes(const uint8_t* source, uint8_t* destination, uint16_t count);
// Returns at the end of a vertical retrace, polling the input status port.
void WaitRetrace(Screen& s);
// WaitRetrace n + 1 times.
void WaitFrames(Screen& s, uint16_t n);
// True when the BIOS keyboard buffer holds a key; the key stays there.
bool KeyWaiting(Screen& s);

}  // namespace screen
