// How a recording's pictures are made: which retraces its frames show at a
// rate of its own, and how ffmpeg scales them to its size.
#include "host/record/encoder_arguments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/vga.h"

namespace host {
namespace {

// Frame k of a video at `fps` shows the retrace on screen at k / fps
// seconds: the last whose beginning is not after that instant. Retraces are
// counted from the first one's beginning.
TEST(FramesInRetraces, EachFrameShowsTheRetraceOnScreenAtItsInstant) {
  for (int fps : {1, 25, 30, 50, 60, 70}) {
    int64_t frame = 0;
    for (int64_t retrace = 0; retrace < 6000; ++retrace) {
      const int64_t due = FramesInRetraces(retrace + 1, fps);
      for (; frame < due; ++frame) {
        // retrace * period <= frame / fps < (retrace + 1) * period, in whole dots.
        const int64_t dots = frame * platform::kDotHz;  // frame / fps seconds, times fps * kDotHz
        ASSERT_LE(retrace * platform::kDotsPerFrame * fps, dots) << fps << " fps, frame " << frame;
        ASSERT_LT(dots, (retrace + 1) * platform::kDotsPerFrame * fps) << fps << " fps, frame " << frame;
      }
    }
    // No frame falls twice on a retrace below the VGA's rate: none is blended or doubled.
    EXPECT_GE(frame, 6000 * fps / 71) << fps;
  }
  EXPECT_EQ(FramesInRetraces(0, 60), 0);
  EXPECT_EQ(FramesInRetraces(1, 60), 1);
  // A retrace every 14.27 ms: 7 of them hold 6 of 60 a second's instants (1 in 7 is not seen).
  EXPECT_EQ(FramesInRetraces(7, 60), 6);
  EXPECT_EQ(FramesInRetraces(70086, 60), 60000);
  for (int64_t n : {0, 1, 5817}) EXPECT_EQ(FramesInRetraces(n, 0), n) << "one a retrace";
}

TEST(ScaleFilter, ThePictureAt43SharpAndCentredInTheSizeAskedFor) {
  struct Case {
    VideoPicture picture;
    std::string filter;
  };
  const Case cases[] = {
      {{}, "scale=1600:1200:flags=neighbor"},
      {{.width = 1600, .height = 1200}, "scale=1600:1200:flags=neighbor"},
      {{.width = 640, .height = 480}, "scale=640:600:flags=neighbor,scale=640:480:flags=area"},
      {{.width = 1920, .height = 1080},
       "scale=1600:1200:flags=neighbor,scale=1440:1080:flags=area,pad=1920:1080:240:0:black"},
      {{.width = 3840, .height = 2160},
       "scale=2880:2200:flags=neighbor,scale=2880:2160:flags=area,pad=3840:2160:480:0:black"},
      // Taller than 4:3: bars above and below.
      {{.width = 960, .height = 960}, "scale=960:800:flags=neighbor,scale=960:720:flags=area,pad=960:960:0:120:black"},
      // Pictures of their own size (the show beside the x-ray panel): doubled
      // by themselves, at a whole multiple by whole pixels, else blended.
      {{.frame_width = 960, .frame_height = 540}, "scale=1920:1080:flags=neighbor"},
      {{.width = 1280, .height = 720, .frame_width = 1280, .frame_height = 720}, "scale=1280:720:flags=neighbor"},
      {{.width = 1000, .height = 600, .frame_width = 960, .frame_height = 540}, "scale=1000:600:flags=area"},
      {{.width = 320, .height = 240}, "scale=320:400:flags=neighbor,scale=320:240:flags=area"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleFilter(c.picture), c.filter) << c.picture.width << "x" << c.picture.height;
}

// The rate and the scaling go to ffmpeg; by default a frame a retrace at 1600 x 1200.
TEST(EncoderArguments, TakeTheRateAndTheScaling) {
  auto after = [](const std::vector<std::string>& args, const std::string& option) {
    auto at = std::find(args.begin(), args.end(), option);
    return at == args.end() || at + 1 == args.end() ? std::string("(none)") : *(at + 1);
  };
  const std::vector<std::string> plain = EncoderArguments("mp4", "out", true);
  EXPECT_EQ(after(plain, "-framerate"), "25175000/359200");
  EXPECT_EQ(after(plain, "-vf").rfind("scale=1600:1200:flags=neighbor,scale=out_color_matrix=bt709", 0), 0u);
  const std::vector<std::string> sixty =
      EncoderArguments("mkv", "out", false, {.fps = 60, .width = 1920, .height = 1080});
  EXPECT_EQ(after(sixty, "-framerate"), "60");
  EXPECT_EQ(after(sixty, "-vf").rfind(ScaleFilter({.width = 1920, .height = 1080}) + ",scale=out_color_matrix", 0), 0u);
  // Pictures of their own size come at that size; doubled, their colours
  // are converted before, at that size, with a colour sample a pixel.
  EXPECT_EQ(after(plain, "-video_size"), "320x200");
  const std::vector<std::string> beside =
      EncoderArguments("mp4", "out", true, {.frame_width = 960, .frame_height = 540});
  EXPECT_EQ(after(beside, "-video_size"), "960x540");
  EXPECT_EQ(after(beside, "-vf"),
            "scale=out_color_matrix=bt709:out_range=tv,format=yuv444p,scale=1920:1080:flags=neighbor,format=yuv420p");
  EXPECT_EQ(after(EncoderArguments("mp4", "out", true,
                                   {.width = 1000, .height = 600, .frame_width = 960, .frame_height = 540}),
                  "-vf"),
            "scale=1000:600:flags=area,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p");
}

}  // namespace
}  // namespace host
