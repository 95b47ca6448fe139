#include "host/video/frame_image.h"

#include <png.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "host/os/output_file.h"

namespace host {

namespace {

// libpng's write and error callbacks: the bytes go to a buffer, written to
// the file at once (libpng writes a chunk in three pieces), and an error
// leaves the encoder by its jump without a word on stderr (the caller
// tells the file and the reason).
void PngWrite(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  try {
    out->insert(out->end(), data, data + size);
  } catch (const std::bad_alloc&) {
    png_error(png, "out of memory");
  }
}
void PngFlush(png_structp /*png*/) {}
void PngError(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }
void PngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// The memory of libpng and of its deflate stream, kept by each thread for
// its next PNG. Every frame asks for the same few blocks, the largest of
// them (the deflate window and tables) bigger than malloc keeps for reuse:
// given back to the system and taken again for each frame, they cost page
// faults and, with several threads encoding, the other processors' flushes
// of their address caches.
class BlockCache {
 public:
  BlockCache() { free_.reserve(kKept); }  // Give never allocates: libpng calls it
  ~BlockCache() {
    for (Header* block : free_) std::free(block);
  }
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;

  void* Take(size_t size) {
    for (size_t i = 0; i < free_.size(); ++i) {
      if (free_[i]->size != size) continue;
      Header* block = free_[i];
      free_[i] = free_.back();
      free_.pop_back();
      return block + 1;
    }
    auto* block = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (!block) return nullptr;
    block->size = size;
    return block + 1;
  }
  void Give(void* data) {
    if (!data) return;
    Header* block = static_cast<Header*>(data) - 1;
    if (free_.size() < kKept) {
      free_.push_back(block);
    } else {
      std::free(block);
    }
  }

 private:
  // Before each block; as large as malloc's alignment, which the block keeps.
  struct alignas(std::max_align_t) Header {
    size_t size;
  };
  static constexpr size_t kKept = 32;  // more than a PNG holds at once
  std::vector<Header*> free_;
};

BlockCache& ThreadBlocks() {
  thread_local BlockCache cache;
  return cache;
}
png_voidp PngMalloc(png_structp /*png*/, png_alloc_size_t size) { return ThreadBlocks().Take(size); }
void PngFree(png_structp /*png*/, png_voidp data) { ThreadBlocks().Give(data); }

}  // namespace

bool EncodePng(const uint8_t* rgb, int width, int height, std::vector<uint8_t>* out) {
  out->clear();
  png_structp png =
      png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning, nullptr, PngMalloc, PngFree);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, PngWrite, PngFlush);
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
  return true;
}

bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height, std::string* error, bool sync) {
  std::vector<uint8_t> png;
  OutputFile file;
  if (!file.Open(path, error)) return false;
  if (!EncodePng(rgb, width, height, &png)) file.Fail("could not encode the PNG");
  file.Write(png.data(), png.size());
  return file.Commit(error, sync);  // on a failure, the temporary file goes
}

}  // namespace host
