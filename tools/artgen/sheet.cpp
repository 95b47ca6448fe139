/*
 * Draws images, font and palette onto one RGB canvas in memory and saves it as a PNG.
 * WriteContactSheet converts the 6-bit colours to 8-bit ones through Eight, places each block at
 * fixed coordinates and hands the finished pixels to WritePng. Backgrounds are filled before what
 * lies on them, since later drawing overwrites earlier.
 */
#include "tools/artgen/sheet.h"

#include <png.h>

#include <array>
#include <cstdio>
#include <string_view>

namespace artgen {

namespace {

// Repeats the top two bits at the bottom so the full range is reached: 63 gives 252 | 3 = 255,
// where a plain shift would stop at 252.
uint8_t Eight(uint8_t six) { return static_cast<uint8_t>(((six & 63) << 2) | ((six & 63) >> 4)); }

struct Sheet {
  int w, h;
  std::vector<uint8_t> rgb;
  void Fill(int x, int y, int fw, int fh, const uint8_t* colour) {
    for (int j = y; j < y + fh; ++j)
      for (int i = x; i < x + fw; ++i) Set(i, j, colour);
  }
  void Set(int x, int y, const uint8_t* colour) {
    // Clipping here lets Fill and Put run past an edge without touching memory outside rgb.
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    for (int k = 0; k < 3; ++k) rgb[(y * w + x) * 3 + k] = colour[k];
  }
  // An indexed image through a 6-bit palette; index `transparent` (or -1
  // for none) shows the sheet beneath. Scaled 2x across and 2.4x down.
  void Put(int x, int y, int iw, int ih, const uint8_t* pixels, const std::array<uint8_t, 768>& palette) {
    // The fraction is dropped: 81 rows become 194, and the last, j = 193, reads source row 80, so
    // reads stay inside the image.
    const int out_h = ih * 12 / 5;
    for (int j = 0; j < out_h; ++j) {
      const int sy = j * 5 / 12;
      for (int i = 0; i < iw * 2; ++i) {
        const uint8_t index = pixels[sy * iw + i / 2];
        const uint8_t c[3] = {Eight(palette[index * 3]), Eight(palette[index * 3 + 1]), Eight(palette[index * 3 + 2])};
        Set(x + i, y + j, c);
      }
    }
  }
};

}  // namespace

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports an error by jumping back to this setjmp, which then returns nonzero, so one
  // branch cleans up after both creation and write failures. A partly written file stays on disk.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes buffered bytes, so a full disk may first show up here.
  return std::fclose(file) == 0;
}

bool WriteContactSheet(const SheetInput& input, const std::string& path) {
  Sheet sheet{1118, 760, {}};
  sheet.rgb.assign(static_cast<size_t>(sheet.w) * sheet.h * 3, 40);
  std::array<uint8_t, 768> palette;
  for (int i = 0; i < 768; ++i) palette[static_cast<size_t>(i)] = input.palette[i];
  // Colours 197 and 198 as the picture reveal leaves them.
  std::array<uint8_t, 768> revealed = palette;
  const uint8_t logo[6] = {51, 51, 39, 7, 9, 13};
  // Six values cover two neighbouring colours, entries 591 to 596, in a copy, so the other images
  // keep the input's shades.
  for (int k = 0; k < 6; ++k) revealed[197 * 3 + k] = logo[k];
  const uint8_t black[3] = {0, 0, 0};

  sheet.Put(16, 16, 320, 200, input.reveal, revealed);
  sheet.Fill(672, 16, 176, 480, black);
  sheet.Put(672, 16, 88, 200, input.scroll_in, palette);
  sheet.Put(864, 16, 119, 200, input.greetings, palette);

  sheet.Fill(16, 512, 358, 232, black);
  sheet.Put(16, 530, 179, 81, input.lens, palette);

  // The font: grey and white on dark blue, each glyph 4x across, 4.8x down.
  std::array<uint8_t, 768> font_palette = palette;
  const uint8_t font_colours[9] = {2, 3, 16, 35, 35, 35, 63, 63, 63};
  for (int k = 0; k < 9; ++k) font_palette[static_cast<size_t>(k)] = font_colours[k];
  const uint8_t navy[3] = {Eight(2), Eight(3), Eight(16)};
  sheet.Fill(390, 512, 420, 232, navy);
  auto glyph = [&](int k, int x, int y, int scale) {
    // Glyphs count from 1 and are 7 x 7 bytes. At scale 4 one is drawn 28 x 33, and j = 32 reads
    // row 160 / 24 = 6, the last.
    const uint8_t* g = input.font + (k - 1) * 49;
    for (int j = 0; j < 7 * scale * 6 / 5; ++j)
      for (int i = 0; i < 7 * scale; ++i) {
        const uint8_t v = g[(j * 5 / (6 * scale)) * 7 + i / scale];
        if (!v) continue;
        const uint8_t c[3] = {Eight(font_palette[v * 3]), Eight(font_palette[v * 3 + 1]),
                              Eight(font_palette[v * 3 + 2])};
        sheet.Set(x + i, y + j, c);
      }
  };
  for (int k = 1; k <= 39; ++k) glyph(k, 398 + ((k - 1) % 13) * 31, 520 + ((k - 1) / 13) * 38, 4);
  // A line of text at the show's own scale (2x), glyphs chosen by hand.
  const std::string_view sample = "VEXA PRESENTS ORB 1995";
  for (size_t i = 0; i < sample.size(); ++i) {
    const char ch = sample[i];
    // Letters take glyphs 1 to 26, digits 1 to 9 take 27 to 35 and 0 takes 36; anything else, here
    // the spaces, takes 39. V is 86 - 64 = 22.
    const int k = ch >= 'A' && ch <= 'Z' ? ch - 64 : ch >= '1' && ch <= '9' ? ch - 22 : ch == '0' ? 36 : 39;
    glyph(k, 398 + static_cast<int>(i) * 14, 650, 2);
  }

  // The palette, 16 x 16 swatches.
  for (int i = 0; i < 256; ++i) {
    const uint8_t c[3] = {Eight(palette[i * 3]), Eight(palette[i * 3 + 1]), Eight(palette[i * 3 + 2])};
    sheet.Fill(826 + (i % 16) * 17, 512 + (i / 16) * 14, 16, 13, c);
  }
  return WritePng(path, sheet.w, sheet.h, sheet.rgb);
}

}  // namespace artgen
