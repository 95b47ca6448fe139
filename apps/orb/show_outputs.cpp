#include "apps/orb/show_outputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "apps/orb/output_checks.h"
#include "host/os/output_checks.h"
#include "host/os/output_file.h"
#include "host/os/signals.h"
#include "host/os/standard_streams.h"
#include "host/video/frame_image.h"
#include "viewer/show_digest.h"

namespace apps {

namespace {

// A text written whole under its temporary name, named with the others.
bool WriteText(host::OutputFile& out, const std::string& path, std::string_view text, std::string* error) {
  if (!out.Open(path, error)) return false;
  out.Write(text.data(), text.size());
  return out.Close(error);
}

std::string TimelineText(const driver::Demo& demo, bool complete) {
  std::string text;
  for (const auto& e : demo.Timeline())
    text += e.name + ' ' + std::to_string(e.start) + ' ' + std::to_string(e.end) + '\n';
  if (complete) text += "graphics 0 " + std::to_string(demo.GraphicsRetraces()) + '\n';
  return text;
}

// The frames, each renamed into place as it came, flushed to the disk at
// once: a sync of each would slow a whole show's frames many times over.
void FinishFrames(const std::string& dir) {
  int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  syncfs(folder);
  close(folder);
}

}  // namespace

void ReportFinishError(const std::string& error, RunResult* result) {
  if (host::InterruptRequested()) {
    if (result->end != RunEnd::kInterrupted) std::fprintf(stderr, "orb: %s\n", host::InterruptDescription());
    *result = {.end = RunEnd::kInterrupted, .signal = host::InterruptSignal()};
    return;
  }
  std::fprintf(stderr, "orb: %s\n", error.c_str());
  result->finish_failed = true;
}

ShowOutputs::~ShowOutputs() {
  if (recorder_) recorder_->Abort();
}

int ShowOutputs::Open(const OrbOptions& o, const std::string& module) {
  options_ = o;
  std::string error;
  std::vector<std::string> earlier;
  if (int refused = CheckOutputs(o, module, &error, &earlier); refused != 0) {
    std::fprintf(stderr, "orb: %s\n", error.c_str());
    return refused;
  }
  if (!o.frames_dir.empty() && !frame_folder_.Open(o.frames_dir, std::move(earlier), &error)) {
    std::fprintf(stderr, "orb: %s\n", error.c_str());
    return 1;
  }
  host::VideoPicture video{.fps = o.record_fps, .width = o.record_width, .height = o.record_height};
  // (In the window the session draws the panel.)
  if (o.xray && (!o.frames_dir.empty() || !o.record.empty() || !o.digest.empty())) {
    xray_ = std::make_unique<viewer::XrayPanel>();
    if (!o.frames_dir.empty())
      wide_ = std::make_unique<viewer::BesideComposer>(viewer::kXrayPictureWidth, viewer::kXrayPictureHeight);
    // The video's pictures go to the encoder at the size asked for, or at
    // half the 1920 x 1080 (the panel at its own size), which it doubles: a
    // quarter of the bytes to hold while the encoder waits for the sound.
    video.frame_width = o.record_width > 0 ? o.record_width : viewer::kXrayPictureWidth / 2;
    video.frame_height = o.record_height > 0 ? o.record_height : viewer::kXrayPictureHeight / 2;
    if (!o.record.empty()) record_ = std::make_unique<viewer::BesideComposer>(video.frame_width, video.frame_height);
  }
  if (!o.record.empty()) {
    recorder_ = std::make_unique<host::VideoRecorder>();
    if (!recorder_->Open(o.record, &error, video)) {
      std::fprintf(stderr, "orb: %s\n", error.c_str());
      return 1;
    }
  }
  if (!o.digest.empty()) digest_ = std::make_unique<viewer::ShowDigest>();
  return 0;
}

bool ShowOutputs::Keep(viewer::ShowRun& run, int64_t frame, std::string* error) {
  const viewer::Picture& picture = run.Picture();
  // The panel, read from the machine as this retrace leaves it, beside the
  // show: a picture of its own, the show's untouched.
  if (xray_) xray_->Draw(viewer::ReadXray(run));
  if (!options_.frames_dir.empty()) {
    // Encoded on the writer's threads, named in order, flushed to the disk
    // together at the end (Finish).
    if (!frame_writer_) frame_writer_ = std::make_unique<host::FrameWriter>();
    const std::string path = frame_folder_.PathOf(frame);
    if (!(wide_ ? frame_writer_->Add(path, wide_->Compose(picture, *xray_), viewer::kXrayPictureWidth,
                                     viewer::kXrayPictureHeight)
                : frame_writer_->Add(path, picture))) {
      *error = frame_folder_.Told(frame_writer_->Error());
      return false;
    }
  }
  if (recorder_) {
    if (!recorder_->AddFrame(record_ ? record_->Compose(picture, *xray_) : picture.Rgb())) {
      *error = recorder_->Error();
      return false;
    }
  }
  if (digest_) digest_->Frame(picture, frame);
  if (digest_ && xray_) digest_->Xray(*xray_, frame);
  return true;
}

// The frames still queued when the show ended, written; one that cannot be
// fails the run as it would have during the show. A run that failed or was
// interrupted drops them.
void ShowOutputs::WaitForFrames(RunResult* result) {
  if (!frame_writer_) return;
  std::string error;
  if (result->end == RunEnd::kInterrupted || result->end == RunEnd::kFailed) {
    frame_writer_->Abort();
  } else if (!frame_writer_->Finish(&error)) {
    std::fprintf(stderr, "orb: %s\n", frame_folder_.Told(error).c_str());
    result->end = RunEnd::kFailed;
  }
}

// What the run made, each output finished under its temporary name, then
// all named together only when every one of them is whole: a run that
// fails at its end (a full disk, a closed pipe, the encoder) keeps none of
// them, and what was at their names stays. A video is made only of a whole
// show; a run ended by a signal or a failure keeps nothing.
void ShowOutputs::Finish(const driver::Demo& demo, OrbSound& sound, bool tell_video, RunResult* result) {
  const OrbOptions& o = options_;
  WaitForFrames(result);
  const bool complete = result->end == RunEnd::kCompleted;
  bool whole = result->end != RunEnd::kInterrupted && result->end != RunEnd::kFailed;
  sound.Flush();
  sound.Device().Close();
  std::string error;
  auto failed = [&] {
    ReportFinishError(error, result);
    whole = false;
  };
  const bool wav = sound.Wav().IsOpen();
  if (whole && wav && !sound.Wav().Finish(&error)) failed();
  host::OutputFile timeline, digest;
  if (whole && !o.timeline.empty() && !WriteText(timeline, o.timeline, TimelineText(demo, complete), &error)) failed();
  if (whole && digest_ && !WriteText(digest, o.digest, digest_->Listing(demo), &error)) failed();
  const bool record = recorder_ && complete;
  if (whole && record && !recorder_->FinishUnnamed(&error)) failed();
  if (whole && frame_writer_) FinishFrames(o.frames_dir);
  // Named together; a name that cannot be given is told, and the rest given.
  size_t removed = 0;
  if (whole && wav && !sound.Wav().Commit(&error)) failed();
  if (whole && !timeline.Commit(&error)) failed();
  if (whole && !digest.Commit(&error)) failed();
  if (whole && record && !recorder_->Commit(&error)) failed();
  if (whole && !o.frames_dir.empty() && !frame_folder_.Commit(&removed, &error)) failed();
  if (!whole) {
    sound.Wav().Discard();
    if (recorder_) recorder_->Abort();
    frame_folder_.Discard();
    return;  // the timeline and the digest go with their OutputFile
  }
  if (removed > 0)
    std::fprintf(stderr, "orb: replaced the %zu frames of an earlier run in %s\n", removed,
                 host::PrintableName(o.frames_dir).c_str());
  if (record && tell_video) std::fprintf(stderr, "orb: wrote %s\n", host::PrintableName(o.record).c_str());
  if (recorder_ && !record) recorder_->Abort();
}

}  // namespace apps
