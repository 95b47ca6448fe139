#include "host/record/encoder_arguments.h"

#include <cctype>
#include <cstdio>

#include "host/audio/output_rate.h"
#include "host/os/standard_streams.h"
#include "platform/vga.h"

namespace host {

std::string VideoType(const std::string& path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string UnsupportedVideoType(const std::string& path) {
  if (path.empty()) return "";
  std::string type = VideoType(path);
  if (type == "mp4" || type == "mkv" || type == "webm") return "";
  return PrintableName(path) + ": unsupported video type (use .mp4, .mkv or .webm)";
}

namespace {

// How the sound of a video of `type` is coded: the coder's options, and the
// samples of silence it puts first, which the container is told to skip.
struct SoundCoding {
  std::vector<std::string> options;
  int priming = 0;
};

SoundCoding SoundCodingFor(const std::string& type) {
  if (type == "webm") return {{"-c:a", "libopus", "-b:a", "160k"}};  // its header carries the skip
  if (type == "mkv") return {{"-c:a", "flac"}};
  // The encoder's "fast" coder takes a third of the processor time of its
  // default ("twoloop"); at this rate its sound is as close to the card's
  // (signal to noise 35 dB against 29 for the show's music).
  return {{"-c:a", "aac", "-aac_coder", "fast", "-b:a", "192k"}, 1024};
}

}  // namespace

std::vector<std::string> SoundCoderArguments(const std::string& type) {
  std::vector<std::string> args = {
      "-nostdin", "-loglevel", "error", "-f", "s16le", "-ar", std::to_string(kOutputRate), "-ac", "2", "-i", "pipe:0"};
  const SoundCoding coding = SoundCodingFor(type);
  args.insert(args.end(), coding.options.begin(), coding.options.end());
  args.insert(args.end(), {"-f", "nut", "pipe:1"});
  return args;
}

std::vector<std::string> EncoderArguments(const std::string& type, const std::string& output, bool with_sound,
                                          int width, int height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const bool show_only = width == platform::kScreenWidth && height == platform::kScreenHeight;
  // One frame per retrace.
  const std::string rate =
      std::to_string(platform::kFrameRateNumerator) + "/" + std::to_string(platform::kFrameRateDenominator);
  std::vector<std::string> args = {"-nostdin", "-y",          "-loglevel", "error",      "-f", "rawvideo", "-pix_fmt",
                                   "rgb24",    "-video_size", size,        "-framerate", rate, "-i",       "pipe:0"};
  if (with_sound) {
    // NUT keeps no negative times: the coder's priming comes back before
    // the first picture here, and the container is told to skip it.
    if (const int priming = SoundCodingFor(type).priming) {
      char offset[32];
      std::snprintf(offset, sizeof offset, "%.6f", -static_cast<double>(priming) / kOutputRate);
      args.insert(args.end(), {"-itsoffset", offset});
    }
    args.insert(args.end(), {"-f", "nut", "-i", "pipe:3", "-map", "0:v", "-map", "1:a", "-c:a", "copy"});
  }
  // 5 x 6 whole pixels: 4:3 and sharp; then to YUV by the BT.709 matrix in
  // the limited (tv) range, which the stream is tagged with. Left to itself,
  // ffmpeg converts by BT.601 and tags nothing, and players take a picture
  // this size for BT.709: the colours would shift.
  // Frames of another size (the show beside the x-ray panel) come at half
  // the video's size, and are doubled.
  const std::string blow_up =
      show_only ? "scale=1600:1200:flags=neighbor,"
                : "scale=" + std::to_string(2 * width) + ":" + std::to_string(2 * height) + ":flags=neighbor,";
  args.insert(args.end(),
              {"-vf", blow_up + "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p",
               "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"});
  if (type == "webm") {
    args.insert(args.end(), {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1", "-b:v",
                             "0", "-crf", "30", "-pix_fmt", "yuv420p"});
  } else {
    // The upscaled frames are large flat blocks: x264's fastest preset
    // encodes the show with a third of the processor time of "veryfast",
    // and at quality 21 its pictures are closer to the frames than
    // "veryfast" at 18 (PSNR 53.0 dB against 50.4, SSIM 0.9970 against
    // 0.9962), for a file about 1.6 times the size.
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "21", "-pix_fmt", "yuv420p"});
    if (type == "mp4") args.insert(args.end(), {"-movflags", "+faststart"});
  }
  // The container is named: the temporary file's name has no extension.
  args.insert(args.end(), {"-f", type == "mkv" ? "matroska" : type, output});
  return args;
}

}  // namespace host
