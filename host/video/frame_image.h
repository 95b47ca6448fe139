// The pictures a viewer sees (viewer::Picture, 320 x 200) as PNG images.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/picture.h"

namespace host {

constexpr int kFrameWidth = viewer::kPictureWidth;
constexpr int kFrameHeight = viewer::kPictureHeight;

// Encodes an 8-bit RGB PNG into *png, as WritePng writes it; false when
// libpng failed (out of memory).
bool EncodePng(const uint8_t* rgb, int width, int height, std::vector<uint8_t>* png);

// Writes an 8-bit RGB PNG through an OutputFile (whole or not at all); false
// with the file and the reason in *error. Without `sync` the file is not
// flushed to the disk before it takes its name (a sequence of frames is
// flushed once at its end).
bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height, std::string* error, bool sync = true);

}  // namespace host
