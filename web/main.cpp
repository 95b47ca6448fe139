// The show in a browser: the page's script fetches the module, hands it
// over with orb_provide_module and starts the program with its options
// (--music or --no-music, --fast for a run in virtual time, --xray for its
// x-ray panels' digests too, --start WHERE to begin at a part or a
// retrace).
#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "web/web_show.h"

namespace {
std::vector<uint8_t> g_module;
}

extern "C" EMSCRIPTEN_KEEPALIVE uint8_t* orb_provide_module(uint32_t size) {
  g_module.assign(size, 0);
  return g_module.data();
}

int main(int argc, char** argv) {
  web::WebOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--music") == 0) options.music = true;
    if (std::strcmp(argv[i], "--no-music") == 0) options.music = false;
    if (std::strcmp(argv[i], "--fast") == 0) options.fast = true;
    if (std::strcmp(argv[i], "--xray") == 0) options.xray = true;
    if (std::strcmp(argv[i], "--start") == 0 && i + 1 < argc) options.start = argv[++i];
  }
  return web::RunWebShow(options, std::move(g_module));
}
