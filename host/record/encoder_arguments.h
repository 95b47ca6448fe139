// The options ffmpeg is started with to record the show: the pictures on
// its standard input and the sound on fd 3, coded for the file's type by a
// second ffmpeg beside it. ffmpeg codes every stream on one thread: the
// sound coded there would hold up the pictures.
#pragma once
#include <cstdint>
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

// The pictures of a video: `fps` frames a second (0: one a retrace, at the
// VGA's 70.086 Hz), `width` x `height` pixels (0 x 0: 1600 x 1200).
//
// The frames given are the show's 320 x 200, or, with `frame_width` x
// `frame_height` set, pictures of that size (the show beside the x-ray
// panel), taken whole to `width` x `height` (0 x 0: twice their size):
// doubled, or scaled by whole pixels where the size is a whole multiple.
struct VideoPicture {
  int fps = 0;
  int width = 0, height = 0;
  int frame_width = 0, frame_height = 0;
  bool Composed() const { return frame_width > 0 && frame_height > 0; }
  int FrameBytes() const {
    return Composed() ? frame_width * frame_height * 3 : platform::kScreenWidth * platform::kScreenHeight * 3;
  }
};

// The frames of a video at `fps` (0: one a retrace) that fall in the first
// `retraces` retraces: frame k, at k / fps seconds, shows the retrace on
// screen at that instant, whole.
int64_t FramesInRetraces(int64_t retraces, int fps);

// ffmpeg's scaling of the 320 x 200 frames for `picture`: whole pixels (5 x
// 6 to 1600 x 1200); at another size, the largest 4:3 picture that fits,
// each pixel blown up to whole pixels and its edges blended down to the
// size, centred on black.
std::string ScaleFilter(const VideoPicture& picture);

// ffmpeg's arguments after the program's name for a video of `type` (mp4,
// mkv or webm) written to `output`: 320 x 200 RGB frames on standard input
// (one a retrace, or as FramesInRetraces chooses them at `picture.fps`),
// and, `with_sound`, the sound on fd 3 (at kOutputRate) as
// SoundCoderArguments' ffmpeg writes it. Without the sound, the pictures
// are coded the same way.
std::vector<std::string> EncoderArguments(const std::string& type, const std::string& output, bool with_sound,
                                          const VideoPicture& picture = {});

// The sound coder's arguments for a video of `type`: stereo 16-bit frames
// at kOutputRate on its standard input, coded for that type, out in
// NUT on its standard output.
std::vector<std::string> SoundCoderArguments(const std::string& type);

}  // namespace host
