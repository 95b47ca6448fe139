// The options ffmpeg is started with to record the show: the pictures on
// its standard input and the sound on fd 3, coded for the file's type by a
// second ffmpeg beside it. ffmpeg codes every stream on one thread: the
// sound coded there would hold up the pictures.
#pragma once
#include <string>
#include <vector>

#include "platform/vga.h"

namespace host {

// The file type of `path` from its extension, in lower case ("mp4"), or
// empty.
std::string VideoType(const std::string& path);
// Why a video cannot be recorded to `path` (its type is none of mp4, mkv
// and webm); empty when it can, or when there is no path.
std::string UnsupportedVideoType(const std::string& path);

// ffmpeg's arguments after the program's name for a video of `type` (mp4,
// mkv or webm) written to `output`: 320 x 200 RGB frames at the VGA's
// retrace rate on standard input, and, `with_sound`, the sound on fd 3 (at
// kOutputRate) as
// SoundCoderArguments' ffmpeg writes it. Without the sound, the pictures
// are coded the same way.
// Frames of another width x height than the show's are coded at twice it.
std::vector<std::string> EncoderArguments(const std::string& type, const std::string& output, bool with_sound,
                                          int width = platform::kScreenWidth, int height = platform::kScreenHeight);

// The sound coder's arguments for a video of `type`: stereo 16-bit frames
// at kOutputRate on its standard input, coded for that type, out in
// NUT on its standard output.
std::vector<std::string> SoundCoderArguments(const std::string& type);

}  // namespace host
