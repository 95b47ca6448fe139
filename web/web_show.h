// The show in a browser page: the machine's host hooks, its clock and its
// sound, all handed to the page's script (web/browser.h).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

struct WebOptions {
  // The answer to the music question; empty: asked in the page.
  std::optional<bool> music;
  // The whole show as fast as it runs, for its digests; otherwise paced by
  // the page's clock. Both run in virtual time, as headless does.
  bool fast = false;
  // A fast run lists the x-ray panel of every frame too (a run paced by
  // the page draws the panel while the page shows it: PageXray).
  bool xray = false;
  // Where the show begins to be seen and heard: a part (as PartOf takes
  // it) or a retrace; empty: from its start.
  std::string start;
};

// The part of the show (its timeline name, as `orb --start` takes it) that
// `name` names: the timeline name itself, in any case, with or without its
// "Part" ("plasma", "PLASMAPART"); empty when none does.
std::optional<std::string> PartOf(std::string_view name);

// Runs the show with the module's bytes (empty: no module), again from
// where the page asks (a restart, a part) until it ends; the exit code. The
// page gets the listing of the run at its end (PageDone).
int RunWebShow(const WebOptions& options, std::vector<uint8_t> module);

}  // namespace web
