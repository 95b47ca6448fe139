#include "host/frame_image.h"

#include <png.h>

#include "host/output_file.h"

namespace host {

std::vector<uint8_t> FrameRgb(const platform::Vga& vga) {
  std::vector<uint8_t> rgb(kFrameWidth * kFrameHeight * 3);
  platform::FrameRgb(vga, rgb.data());
  return rgb;
}

namespace {

// libpng's write and error callbacks: the bytes go to the OutputFile, and an
// error leaves the encoder by its jump without a word on stderr (the caller
// tells the file and the reason).
void PngWrite(png_structp png, png_bytep data, png_size_t size) {
  auto* file = static_cast<OutputFile*>(png_get_io_ptr(png));
  if (!file->Write(data, size)) png_error(png, "write");
}
void PngFlush(png_structp /*png*/) {}
void PngError(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }
void PngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

}  // namespace

bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height, std::string* error, bool sync) {
  OutputFile file;
  if (!file.Open(path, error)) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (!file.Failed()) file.Fail("could not encode the PNG");
    if (error) *error = file.Error();
    return false;  // the temporary file goes with `file`
  }
  png_set_write_fn(png, &file, PngWrite, PngFlush);
  // Fast compression keeps a whole show's worth of PNGs quick to write. The
  // frames are flat areas of a 256-colour palette, which compress better
  // unfiltered: the row filters' guesses from neighbours only add noise to
  // them, and choosing a filter for every row costs more than compressing.
  png_set_compression_level(png, 3);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file.Commit(error, sync);
}

}  // namespace host
