// The credits: eleven rows of text written on the visible screen while the
// font colours are black, then faded in over 64 retraces.
#include "data/assets.h"
#include "parts/show.h"
#include "screen/font.h"
#include "screen/palette.h"

namespace parts {

namespace {

constexpr int16_t kCreditsColumn = 120;
constexpr int16_t kCreditsRowPitch = 15;
constexpr int kFadeSteps = 64;
constexpr uint8_t kGrey = 35;
constexpr uint8_t kWhite = 63;

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

void RiseTo(uint8_t& component, uint8_t top) {
  if (component < top) ++component;
}

// Moves a component one unit towards `target` from either side.
void StepTowards(uint8_t& component, uint8_t target) {
  if (component < target) {
    ++component;
  } else if (component > target) {
    --component;
  }
}

}  // namespace

void CreditsPart(Show& show) {
  screen::Screen& s = show.screen;

  screen::SelectPage(s, 0);
  screen::SetColour(s, 1, 0, 0, 0);
  screen::SetColour(s, 2, 0, 0, 0);
  Rgb grey;
  Rgb white;
  screen::GetColour(s, 1, grey.r, grey.g, grey.b);
  screen::GetColour(s, 2, white.r, white.g, white.b);

  for (int16_t row = 0; row < 11; ++row) {
    screen::DrawText(s, kCreditsColumn, static_cast<int16_t>(kCreditsRowPitch * row),
                     data::RowText(data::CreditRows[row]));
  }

  for (int step = 0; step < kFadeSteps; ++step) {
    RiseTo(white.r, kWhite);
    RiseTo(white.g, kWhite);
    RiseTo(white.b, kWhite);
    StepTowards(grey.r, kGrey);
    StepTowards(grey.g, kGrey);
    StepTowards(grey.b, kGrey);
    screen::WaitRetrace(s);
    screen::SetColour(s, 1, grey.r, grey.g, grey.b);
    screen::SetColour(s, 2, white.r, white.g, white.b);
  }

  screen::SelectPage(s, 1);
}

}  // namespace parts
