// What the parts of the show share: the machine, the screen unit, the 3D
// renderer, and the start-up palette as the hardware gave it back.
#pragma once
#include "platform/machine.h"
#include "render3d/renderer.h"
#include "screen/palette.h"
#include "screen/screen.h"

namespace parts {

struct Show {
  Show(platform::Machine& machine, screen::Screen& s, render3d::Renderer& r) : pc(machine), screen(s), renderer(r) {}
  platform::Machine& pc;
  screen::Screen& screen;
  render3d::Renderer& renderer;
  screen::Palette StartupPaletteCopy{};
};

// The parts, in the order the show runs them. Each returns when its effect
// is over.
void TitleZoomPart(Show& show);
void PictureRevealPart(Show& show);
void ScrollInPart(Show& show);
void ObjectShowPart(Show& show);
void PlasmaPart(Show& show);
void GreetingsPart(Show& show);
void CreditsPart(Show& show);
void LensPart(Show& show);

}  // namespace parts
