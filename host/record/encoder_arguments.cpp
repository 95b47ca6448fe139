#include "host/record/encoder_arguments.h"

#include <algorithm>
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

int64_t FramesInRetraces(int64_t retraces, int fps) {
  if (fps <= 0) return retraces;
  // ceil(retraces * period * fps): the frames whose instants come before
  // the end of the last retrace.
  const int64_t num = platform::kFrameRateNumerator, den = platform::kFrameRateDenominator;
  return (retraces * fps * den + num - 1) / num;
}

std::string ScaleFilter(const VideoPicture& picture) {
  constexpr int kW = platform::kScreenWidth, kH = platform::kScreenHeight;
  if (picture.Composed()) {
    const int fw = picture.frame_width, fh = picture.frame_height;
    const int w = picture.width > 0 ? picture.width : 2 * fw, h = picture.height > 0 ? picture.height : 2 * fh;
    const bool whole = w % fw == 0 && h % fh == 0;
    return "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=" + (whole ? "neighbor" : "area");
  }
  if (picture.width <= 0 || picture.height <= 0) return "scale=1600:1200:flags=neighbor";
  // The 4:3 picture, even on both sides, as large as fits.
  int h = std::min(picture.height, picture.width * 3 / 4) & ~1;
  int w = (h * 4 / 3) & ~1;
  const int kx = (w + kW - 1) / kW, ky = (h + kH - 1) / kH;
  std::string filter = "scale=" + std::to_string(kx * kW) + ":" + std::to_string(ky * kH) + ":flags=neighbor";
  if (kx * kW != w || ky * kH != h) filter += ",scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=area";
  if (w != picture.width || h != picture.height)
    filter += ",pad=" + std::to_string(picture.width) + ":" + std::to_string(picture.height) + ":" +
              std::to_string((picture.width - w) / 2) + ":" + std::to_string((picture.height - h) / 2) + ":black";
  return filter;
}

std::vector<std::string> EncoderArguments(const std::string& type, const std::string& output, bool with_sound,
                                          const VideoPicture& picture) {
  const std::string size = picture.Composed()
                               ? std::to_string(picture.frame_width) + "x" + std::to_string(picture.frame_height)
                               : std::to_string(platform::kScreenWidth) + "x" + std::to_string(platform::kScreenHeight);
  // One frame per retrace, or as many a second as asked.
  const std::string rate = picture.fps > 0 ? std::to_string(picture.fps)
                                           : std::to_string(platform::kFrameRateNumerator) + "/" +
                                                 std::to_string(platform::kFrameRateDenominator);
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
  // 5 x 6 whole pixels: 4:3 and sharp (or the size asked for); then to YUV
  // by the BT.709 matrix in the limited (tv) range, which the stream is
  // tagged with. Left to itself, ffmpeg converts by BT.601 and tags nothing,
  // and players take a picture this size for BT.709: the colours would
  // shift.
  constexpr const char* kToYuv = "scale=out_color_matrix=bt709:out_range=tv";
  std::string filter = ScaleFilter(picture) + "," + kToYuv + ",format=yuv420p";
  // Pictures of their own size doubled (or blown up by another whole
  // number) are converted at their size first, with a colour sample for
  // every pixel, and the samples copied: the same brightness, the colour of
  // each pixel whole (each 2 x 2 block of the doubled picture is one
  // pixel), for a quarter of the conversion's work, which was most of
  // ffmpeg's.
  if (picture.Composed() && ScaleFilter(picture).ends_with("flags=neighbor"))
    filter = std::string(kToYuv) + ",format=yuv444p," + ScaleFilter(picture) + ",format=yuv420p";
  args.insert(args.end(), {"-vf", filter, "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                           "-color_range", "tv"});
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
