// The show in a browser page: the machine's host hooks, its clock and its
// sound, all handed to the page's script (web/browser.h).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace web {

struct WebOptions {
  // The answer to the music question; empty: asked in the page.
  std::optional<bool> music;
  // The whole show as fast as it runs, for its digests; otherwise paced by
  // the page's clock. Both run in virtual time, as headless does.
  bool fast = false;
};

// Runs the show once with the module's bytes (empty: no module); the exit
// code. The page gets the listing of the run at its end (PageDone).
int RunWebShow(const WebOptions& options, std::vector<uint8_t> module);

}  // namespace web
