// A fresh machine, screen unit, renderer and show for the part tests: the
// graphics mode entered and two pages allocated, page 0 selected.
#pragma once
#include <cstdint>
#include <functional>
#include <utility>

#include "parts/show.h"
#include "platform/machine.h"
#include "screen/screen.h"

namespace parts::testing {

struct ShowRig {
  platform::Machine pc;
  screen::Screen s{pc};
  render3d::Renderer r{s};
  parts::Show show{pc, s, r};

  ShowRig() {
    screen::InitScreenUnit(s);
    screen::EnterGraphicsMode(s);
    screen::AllocatePages(s, 2);
  }

  // Retraces ended since the graphics mode was entered.
  int64_t Retraces() { return pc.vga().RetracesEndedSinceGraphics(pc.Now()); }

  // `seen` is called as each retrace begins, with its number counted from 0
  // at the first one after this call.
  void EachRetrace(std::function<void(int64_t, const platform::Vga&)> seen) {
    pc.SetHost({.retrace_begin = [seen = std::move(seen), k = int64_t{0}](const platform::Vga& vga) mutable {
      seen(k++, vga);
    }});
  }

  // A key (space) arrives as retrace `n`, counted as in EachRetrace, begins;
  // `seen`, if given, is then called at every retrace as in EachRetrace.
  void KeyAtRetrace(int64_t n, std::function<void(int64_t, const platform::Vga&)> seen = nullptr) {
    EachRetrace([this, n, seen = std::move(seen)](int64_t k, const platform::Vga& vga) {
      if (k == n) pc.keyboard().Push({' ', platform::scan::kSpace});
      if (seen) seen(k, vga);
    });
  }
};

}  // namespace parts::testing
