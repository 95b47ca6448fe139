/*
 * Boils a run of the show down to text that can be compared between builds. Frame digests each
 * picture and Frames digests the sound as the run goes on, both through Fnv1a64; Listing then
 * prints the results with the timeline. Listing belongs after Demo::Run, which sets the graphics
 * total only near its end.
 */
#include "driver/show_digest.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "driver/demo.h"
#include "platform/vga_picture.h"

namespace driver {

namespace {

std::string Hex(uint64_t v) {
  // Sixteen digits and the closing zero; padding keeps each digest the same width.
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, v);
  return text;
}

}  // namespace

void Fnv1a64::Mix(const void* data, size_t n) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint64_t v = value;
  // Carries on from the earlier value, so mixing data in pieces gives the same result as mixing it
  // at once.
  for (size_t i = 0; i < n; ++i) v = (v ^ bytes[i]) * 0x100000001b3ull;
  value = v;
}

void ShowDigest::Frame(const platform::Vga& vga, int64_t graphics_frame) {
  // A frame whose video memory and DAC are those of the frame before has
  // its digest (the show holds many pictures for a while).
  const auto& mem = vga.Memory();
  const auto& dac = vga.Dac();
  // The check for an empty list comes first, since last_ starts as zeros and could match a first
  // frame that has no earlier digest to reuse. The DAC is compared too, because a palette fade
  // changes the picture while video memory stays the same.
  bool same = !frames_.empty() && std::equal(mem.begin(), mem.begin() + platform::kScreenBytes, last_.begin()) &&
              std::equal(dac.begin(), dac.end(), last_.begin() + platform::kScreenBytes);
  uint64_t digest = same ? frames_.back().digest : 0;
  if (!same) {
    std::copy(mem.begin(), mem.begin() + platform::kScreenBytes, last_.begin());
    std::copy(dac.begin(), dac.end(), last_.begin() + platform::kScreenBytes);
    platform::FrameRgb(vga, rgb_.data());
    Fnv1a64 d;
    d.Mix(rgb_.data(), rgb_.size());
    digest = d.value;
  }
  frames_.push_back({graphics_frame, digest});
  // Repeated frames are mixed in again, so how long a picture is held changes the total.
  all_frames_.Mix(&digest, sizeof digest);
}

void ShowDigest::Frames(const float* stereo, size_t frames, uint32_t rate) {
  // rate_ starts at 0, so the first nonzero rate is mixed in as a change.
  if (rate != rate_) {
    sound_.Mix(&rate, sizeof rate);
    rate_ = rate;
  }
  // Each frame is two floats, so 100 frames mix in 800 bytes.
  sound_.Mix(stereo, frames * 2 * sizeof(float));
  sound_frames_ += frames;
}

std::string ShowDigest::Listing(const Demo& demo) const {
  std::string out = "orb digest 1\nmusic " + std::string(demo.MusicEnabled ? "yes" : "no") + '\n';
  for (const FrameLine& f : frames_) out += "frame " + std::to_string(f.number) + ' ' + Hex(f.digest) + '\n';
  out += "frames " + std::to_string(frames_.size()) + ' ' + Hex(all_frames_.value) + '\n';
  out += "sound " + std::to_string(sound_frames_) + ' ' + Hex(sound_.value) + '\n';
  return out + TimelineLines(demo);
}

std::string ShowDigest::TimelineLines(const Demo& demo) {
  std::string out;
  for (const auto& e : demo.Timeline())
    out += "part " + e.name + ' ' + std::to_string(e.start) + ' ' + std::to_string(e.end) + '\n';
  return out + "graphics " + std::to_string(demo.GraphicsRetraces()) + '\n';
}

}  // namespace driver
