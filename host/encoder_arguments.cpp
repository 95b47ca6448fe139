#include "host/encoder_arguments.h"

#include <cctype>

namespace host {

std::string VideoType(const std::string& path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::vector<std::string> EncoderArguments(const std::string& type, const std::string& output, bool with_sound) {
  std::vector<std::string> args = {"-nostdin", "-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24",
                                   "-video_size", "320x200",
                                   // 25.175 MHz / (800 x 449): one frame per retrace
                                   "-framerate", "25175000/359200", "-i", "pipe:0"};
  if (with_sound)
    args.insert(args.end(), {"-f", "s16le", "-ar", std::to_string(kRecordingAudioRate), "-ac", "2", "-i", "pipe:3",
                             "-map", "0:v", "-map", "1:a"});
  // 5 x 6 whole pixels: 4:3 and sharp; then to YUV by the BT.709 matrix in
  // the limited (tv) range, which the stream is tagged with. Left to itself,
  // ffmpeg converts by BT.601 and tags nothing, and players take a picture
  // this size for BT.709: the colours would shift.
  args.insert(args.end(),
              {"-vf", "scale=1600:1200:flags=neighbor,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p",
               "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"});
  if (type == "webm") {
    args.insert(args.end(), {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1", "-b:v",
                             "0", "-crf", "30", "-pix_fmt", "yuv420p"});
    if (with_sound) args.insert(args.end(), {"-c:a", "libopus", "-b:a", "160k"});
  } else {
    // The upscaled frames are large flat blocks: x264's fastest preset
    // encodes the show with a third of the processor time of "veryfast",
    // and at quality 21 its pictures are closer to the frames than
    // "veryfast" at 18 (PSNR 53.0 dB against 50.4, SSIM 0.9970 against
    // 0.9962), for a file about 1.6 times the size.
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "21", "-pix_fmt", "yuv420p"});
    if (type == "mkv" && with_sound) args.insert(args.end(), {"-c:a", "flac"});
    if (type == "mp4") {
      // The encoder's "fast" coder takes a third of the processor time of
      // its default ("twoloop"), which is all on ffmpeg's main thread beside
      // the pictures' conversion; at this rate its sound is as close to the
      // card's (signal to noise 35 dB against 29 for the show's music).
      if (with_sound) args.insert(args.end(), {"-c:a", "aac", "-aac_coder", "fast", "-b:a", "192k"});
      args.insert(args.end(), {"-movflags", "+faststart"});
    }
  }
  // The container is named: the temporary file's name has no extension.
  args.insert(args.end(), {"-f", type == "mkv" ? "matroska" : type, output});
  return args;
}

}  // namespace host
