/*
 * Turns a run into hashes and prints them. Each frame's and each panel's pixels are hashed on
 * their own, and that digest is then mixed into a running hash of its list, while the sound goes
 * straight into a single hash. Listing only reads what has been gathered so far, in the order the
 * calls came.
 */
#include "viewer/show_digest.h"

#include <cinttypes>
#include <cstdio>

#include "driver/demo.h"

namespace viewer {

namespace {

std::string Hex(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, v);
  return text;
}

}  // namespace

void Fnv1a64::Mix(const void* data, size_t n) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint64_t v = value;
  // Xor first, then multiply, wrapping at 64 bits. The state carries on from the last call, so
  // bytes cut into several calls hash as they would in one.
  for (size_t i = 0; i < n; ++i) v = (v ^ bytes[i]) * 0x100000001b3ull;
  value = v;
}

void ShowDigest::Frame(const Picture& picture, int64_t graphics_frame) {
  // A frame whose picture is that of the frame before has its digest (the
  // show holds many pictures for a while).
  const bool same = !frames_.empty() && picture.Serial() == last_serial_;
  // A serial of 0 would match last_serial_ at the start; the test for an empty list keeps back()
  // from being called then.
  uint64_t digest = same ? frames_.back().digest : 0;
  if (!same) {
    Fnv1a64 d;
    d.Mix(picture.Rgb(), static_cast<size_t>(kPicturePixels) * 3);
    digest = d.value;
  }
  last_serial_ = picture.Serial();
  frames_.push_back({graphics_frame, digest});
  // A repeated digest is mixed in again, so the total depends on how many frames there were and in
  // what order, though not on their numbers.
  all_frames_.Mix(&digest, sizeof digest);
}

void ShowDigest::Xray(const XrayPanel& panel, int64_t graphics_frame) {
  const bool same = !panels_.empty() && panel.Serial() == last_panel_;
  uint64_t digest = same ? panels_.back().digest : 0;
  if (!same) {
    Fnv1a64 d;
    d.Mix(panel.Rgba(), static_cast<size_t>(kXrayWidth) * kXrayHeight * 4);
    digest = d.value;
  }
  last_panel_ = panel.Serial();
  panels_.push_back({graphics_frame, digest});
  all_panels_.Mix(&digest, sizeof digest);
}

void ShowDigest::Frames(const float* stereo, size_t frames, uint32_t rate) {
  // rate_ starts at 0, so the first rate is mixed in before any sample.
  if (rate != rate_) {
    sound_.Mix(&rate, sizeof rate);
    rate_ = rate;
  }
  sound_.Mix(stereo, frames * 2 * sizeof(float));
  sound_frames_ += frames;
}

std::string ShowDigest::Listing(const driver::Demo& demo) const {
  std::string out = "orb digest 1\nmusic " + std::string(demo.MusicEnabled ? "yes" : "no") + '\n';
  for (const FrameLine& f : frames_) out += "frame " + std::to_string(f.number) + ' ' + Hex(f.digest) + '\n';
  out += "frames " + std::to_string(frames_.size()) + ' ' + Hex(all_frames_.value) + '\n';
  for (const FrameLine& p : panels_) out += "xray " + std::to_string(p.number) + ' ' + Hex(p.digest) + '\n';
  if (!panels_.empty()) out += "xrays " + std::to_string(panels_.size()) + ' ' + Hex(all_panels_.value) + '\n';
  out += "sound " + std::to_string(sound_frames_) + ' ' + Hex(sound_.value) + '\n';
  return out + TimelineLines(demo);
}

std::string ShowDigest::TimelineLines(const driver::Demo& demo) {
  std::string out;
  for (const auto& e : demo.Timeline())
    out += "part " + e.name + ' ' + std::to_string(e.start) + ' ' + std::to_string(e.end) + '\n';
  return out + "graphics " + std::to_string(demo.GraphicsRetraces()) + '\n';
}

}  // namespace viewer
