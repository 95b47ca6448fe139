// The files a run of the show writes: the frames of --frames, the video of
// --record, the digest of --digest and the timeline of --timeline (the WAV
// is the sound's, apps/orb/orb_sound.h). They are checked before the show,
// fed as it runs and finished, or dropped, after it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/orb/orb_options.h"
#include "apps/orb/orb_sound.h"
#include "apps/orb/run_end.h"
#include "driver/demo.h"
#include "host/os/frame_folder.h"
#include "host/record/recorder.h"
#include "host/video/frame_writer.h"
#include "viewer/show_digest.h"
#include "viewer/show_run.h"
#include "viewer/xray.h"

namespace apps {

class ShowOutputs {
 public:
  ~ShowOutputs();

  // The files checked (CheckOutputs, with the module at `module`), the
  // video encoder started and the digest begun; 0, or the exit code (told).
  int Open(const OrbOptions& o, const std::string& module);

  host::VideoRecorder* Recorder() { return recorder_.get(); }
  viewer::ShowDigest* Digest() { return digest_.get(); }
  bool Recording() const { return recorder_ != nullptr; }

  // A frame seen: a PNG file in --frames, a picture of the video, a line of
  // the digest. False with the reason when it cannot be kept.
  bool Keep(viewer::ShowRun& run, int64_t frame, std::string* error);

  // After the run: what it made kept, or dropped when it ended by a signal
  // or a failure (what was at the files' names stays). A run that ended by
  // itself, by the show's error or by a closed window keeps what it made; a
  // video only of a whole show. `tell_video` names the video written.
  void Finish(const driver::Demo& demo, OrbSound& sound, bool tell_video, RunResult* result);

 private:
  void WaitForFrames(RunResult* result);

  OrbOptions options_;
  std::unique_ptr<host::VideoRecorder> recorder_;
  std::unique_ptr<viewer::ShowDigest> digest_;
  // With --frames, from the first frame on.
  std::unique_ptr<host::FrameWriter> frame_writer_;
  host::FrameFolder frame_folder_;  // where they are written, named at the end
  // With --xray: the panel, and the show beside it at the frames' and the
  // video's sizes.
  std::unique_ptr<viewer::XrayPanel> xray_;
  std::unique_ptr<viewer::BesideComposer> wide_, record_;
};

// A file that could not be finished. A signal that came meanwhile (an
// output pipe opened or written at the end, the encoder finishing) ends the
// run as one during the show does, with 128 + the signal.
void ReportFinishError(const std::string& error, RunResult* result);

}  // namespace apps
