// Usage: object_show_frames DIR [--grey] FRAME...
//
// Runs ObjectShowPart on a machine set up as the show leaves it (graphics
// mode, PicturePalette, the background on page 2, page 1 selected) and writes
// the screen as animation frame FRAME is seen (retrace FRAME + 1 of the part)
// to DIR/frame-FRAME.png. --grey replaces colours 0..127 by two grey ramps of
// its own, light to black, for looking at the meshes alone.
#include <png.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "data/assets.h"
#include "driver/demo.h"
#include "parts/show.h"
#include "screen/draw.h"
#include "screen/palette.h"

namespace {

bool WritePng(const std::string& path, const platform::Vga& vga) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, 320, 200, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(320 * 3);
  const auto& dac = vga.Dac();
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x)
      for (int c = 0; c < 3; ++c) {
        const uint8_t v = dac[vga.Memory()[y * 320 + x] * 3 + c];
        row[x * 3 + c] = static_cast<uint8_t>((v << 2) | (v >> 4));
      }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DIR [--grey] FRAME...\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  bool grey = false;
  std::set<long> frames;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--grey") {
      grey = true;
    } else {
      frames.insert(std::strtol(argv[i], nullptr, 10));
    }
  }

  platform::Machine pc;
  screen::Screen s(pc);
  render3d::Renderer r(s);
  parts::Show show(pc, s, r);

  screen::InitScreenUnit(s);
  screen::EnterGraphicsMode(s);
  screen::Palette palette = data::PicturePalette;
  if (grey) {
    for (int m = 0; m < 64; ++m) {
      const auto level = static_cast<uint8_t>(63 - m);
      for (int c = 0; c < 3; ++c) {
        palette[m * 3 + c] = level;
        palette[(64 + m) * 3 + c] = c == 2 ? level : static_cast<uint8_t>(level / 2);
      }
    }
  }
  screen::SetPaletteRange(s, 256, 0, palette.data());
  screen::AllocatePages(s, 2);
  driver::DrawBackgroundPage(s);
  screen::SelectPage(s, 1);

  long retrace = 0;
  int failures = 0;
  pc.SetHost({.retrace_begin = [&](const platform::Vga& vga) {
    const long frame = retrace++ - 1;
    if (!frames.count(frame)) return;
    char name[64];
    std::snprintf(name, sizeof name, "/frame-%04ld.png", frame);
    if (!WritePng(dir + name, vga)) ++failures;
  }});
  parts::ObjectShowPart(show);
  std::fprintf(stderr, "%ld retraces\n", retrace);
  return failures == 0 ? 0 : 1;
}
