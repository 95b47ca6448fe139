// Digests of a run of the show: one of every frame the viewer sees, one of
// all the card's sound, and the timeline. The native program and the
// browser build write the same listing for the same run, so that two builds
// can be compared line by line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gf1.h"
#include "viewer/picture.h"
#include "viewer/xray.h"

namespace driver {
class Demo;
}  // namespace driver

namespace viewer {

// 64-bit FNV-1a over bytes in memory order.
struct Fnv1a64 {
  uint64_t value = 0xcbf29ce484222325ull;
  void Mix(const void* data, size_t n);
};

class ShowDigest : public platform::AudioSink {
 public:
  // A frame of the graphics mode (a retrace that began in mode 13h), as
  // 8-bit RGB through the DAC. A picture with the serial of the frame
  // before has its digest.
  void Frame(const Picture& picture, int64_t graphics_frame);
  // The card's output: every sample's bits, in order, and each change of
  // rate; how the card cut its output into calls does not count.
  void Frames(const float* stereo, size_t frames, uint32_t rate) override;
  // The x-ray panel drawn for a frame (after Frame): its RGBA pixels. A
  // panel with the serial of the one before has its digest. Only a run that
  // gives panels lists them.
  void Xray(const XrayPanel& panel, int64_t graphics_frame);

  // The listing: a line per frame, the frames together, a line per panel
  // and the panels together (when there are panels), the sound, the
  // timeline and its end.
  std::string Listing(const driver::Demo& demo) const;
  // Its last lines: a line per part ("part NAME START END") and the
  // retraces of the graphics mode ("graphics N").
  static std::string TimelineLines(const driver::Demo& demo);

 private:
  struct FrameLine {
    int64_t number;
    uint64_t digest;
  };
  std::vector<FrameLine> frames_;
  uint64_t last_serial_ = 0;  // the picture of the last frame
  Fnv1a64 all_frames_;
  std::vector<FrameLine> panels_;
  uint64_t last_panel_ = 0;  // the serial of the last panel
  Fnv1a64 all_panels_;
  Fnv1a64 sound_;
  uint64_t sound_frames_ = 0;
  uint32_t rate_ = 0;
};

}  // namespace viewer
