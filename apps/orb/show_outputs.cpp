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

// A text written whole or not at all, like every output.
bool WriteText(const std::string& path, std::string_view text, std::string* error) {
  host::OutputFile out;
  if (!out.Open(path, error)) return false;
  out.Write(text.data(), text.size());
  return out.Commit(error);
}

bool WriteTimeline(const std::string& path, const driver::Demo& demo, bool complete, std::string* error) {
  std::string text;
  for (const auto& e : demo.Timeline())
    text += e.name + ' ' + std::to_string(e.start) + ' ' + std::to_string(e.end) + '\n';
  if (complete) text += "graphics 0 " + std::to_string(demo.GraphicsRetraces()) + '\n';
  return WriteText(path, text, error);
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
  if (int refused = CheckOutputs(o, module, &error); refused != 0) {
    std::fprintf(stderr, "orb: %s\n", error.c_str());
    return refused;
  }
  if (o.xray) {
    xray_ = std::make_unique<viewer::XrayPanel>();
    wide_width_ = viewer::kXrayPictureWidth;
    wide_height_ = viewer::kXrayPictureHeight;
    wide_.resize(static_cast<size_t>(wide_width_) * wide_height_ * 3);
    // The video's pictures go to the encoder at half their size (the panel
    // at its own), which doubles them: a quarter of the bytes to hold
    // while the encoder waits for the sound.
    record_width_ = wide_width_ / 2;
    record_height_ = wide_height_ / 2;
    record_.resize(static_cast<size_t>(record_width_) * record_height_ * 3);
  }
  if (!o.record.empty()) {
    recorder_ = std::make_unique<host::VideoRecorder>();
    if (xray_) recorder_->SetFrameSize(record_width_, record_height_);
    if (!recorder_->Open(o.record, &error)) {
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
  if (xray_) {
    xray_->Draw(viewer::ReadXray(run));
    if (!options_.frames_dir.empty())
      viewer::ComposeBeside(picture, *xray_, wide_width_, wide_height_, wide_.data());
    if (recorder_) viewer::ComposeBeside(picture, *xray_, record_width_, record_height_, record_.data());
  }
  if (!options_.frames_dir.empty()) {
    // Encoded on the writer's threads, named in order, flushed to the disk
    // together at the end (Finish).
    if (!frame_writer_) frame_writer_ = std::make_unique<host::FrameWriter>();
    const std::string path = options_.frames_dir + "/" + host::FrameName(frame);
    if (!(xray_ ? frame_writer_->Add(path, wide_.data(), wide_width_, wide_height_) : frame_writer_->Add(path, picture))) {
      *error = frame_writer_->Error();
      return false;
    }
  }
  if (recorder_) {
    if (!recorder_->AddFrame(xray_ ? record_.data() : picture.Rgb())) {
      *error = recorder_->Error();
      return false;
    }
  }
  if (digest_) digest_->Frame(picture, frame);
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
    std::fprintf(stderr, "orb: %s\n", error.c_str());
    result->end = RunEnd::kFailed;
  }
}

// A show that ran to its end is kept in the video; one stopped early is not.
void ShowOutputs::FinishRecording(bool complete, bool tell, RunResult* result) {
  if (!recorder_) return;
  if (!complete) {
    recorder_->Abort();
    return;
  }
  std::string error;
  if (!recorder_->Finish(&error)) {
    ReportFinishError(error, result);
  } else if (tell) {
    std::fprintf(stderr, "orb: wrote %s\n", host::PrintableName(options_.record).c_str());
  }
}

void ShowOutputs::Finish(const driver::Demo& demo, OrbSound& sound, bool tell_video, RunResult* result) {
  const OrbOptions& o = options_;
  WaitForFrames(result);
  bool complete = result->end == RunEnd::kCompleted;
  bool keep = result->end != RunEnd::kInterrupted && result->end != RunEnd::kFailed;
  sound.Flush();
  sound.Device().Close();
  std::string error;
  if (!keep) sound.Wav().Discard();
  if (sound.Wav().IsOpen() && !sound.Wav().Close(&error)) ReportFinishError(error, result);
  if (keep && !o.timeline.empty() && !WriteTimeline(o.timeline, demo, complete, &error))
    ReportFinishError(error, result);
  if (keep && digest_ && !WriteText(o.digest, digest_->Listing(demo), &error)) ReportFinishError(error, result);
  if (keep && !o.frames_dir.empty()) FinishFrames(o.frames_dir);
  FinishRecording(complete, tell_video, result);
}

}  // namespace apps
