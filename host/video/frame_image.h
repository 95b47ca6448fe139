// What the viewer sees of the VGA: mode 13h memory through the DAC, as RGB.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vga.h"
#include "platform/vga_picture.h"

namespace host {

constexpr int kFrameWidth = platform::kScreenWidth;
constexpr int kFrameHeight = platform::kScreenHeight;

using platform::DacTo8Bit;
using platform::FrameRgb;

// 320 x 200 pixels, 3 bytes each (red, green, blue).
std::vector<uint8_t> FrameRgb(const platform::Vga& vga);

// Encodes an 8-bit RGB PNG into *png, as WritePng writes it; false when
// libpng failed (out of memory).
bool EncodePng(const uint8_t* rgb, int width, int height, std::vector<uint8_t>* png);

// Writes an 8-bit RGB PNG through an OutputFile (whole or not at all); false
// with the file and the reason in *error. Without `sync` the file is not
// flushed to the disk before it takes its name (a sequence of frames is
// flushed once at its end).
bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height, std::string* error, bool sync = true);

}  // namespace host
