// Writes the show as a video with its sound, through ffmpeg.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/audio/output_rate.h"
#include "host/os/output_file.h"
#include "host/record/byte_queue.h"
#include "host/record/encoder_arguments.h"

namespace host {

// The path of a program found on PATH, or empty.
std::string FindOnPath(const std::string& program);

// One ffmpeg process takes the frames on one pipe and the coded sound on
// another and writes the video to a hidden name beside the final one, which
// it gets only once ffmpeg has finished well: a failed or interrupted
// recording leaves nothing, and an earlier file at that path stays as it
// was. A second ffmpeg beside it codes the sound, on a core of its own.
// An encoder that makes no progress for 30 s (ORB_ENCODER_TIMEOUT, in
// seconds) fails the recording: it takes nothing from its pipes, or once
// they are closed it writes nothing more and says nothing, and it does not
// end.
class VideoRecorder {
 public:
  VideoRecorder() = default;
  ~VideoRecorder();
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  // Starts the encoder for `path` (.mp4, .mkv or .webm) with pictures as
  // `picture` asks; false with a message when ffmpeg is missing or the file
  // cannot be written.
  bool Open(const std::string& path, std::string* error, const VideoPicture& picture = {});
  // One RGB frame (320 x 200, or the picture's frame size); frames arrive
  // at the VGA's 70.086 Hz (at another rate, each goes into the video as
  // often as FramesInRetraces says: once, or not at all below 70 frames a
  // second). Waits
  // while the encoder is far behind; false when the encoder failed or a
  // signal came (InterruptRequested()), the encoder then ended and its file
  // removed, and Error() tells why.
  bool AddFrame(const uint8_t* rgb);
  // Stereo 16-bit frames at kOutputRate, from the start of the first video
  // frame on. Never waits.
  void AddAudio(const int16_t* stereo, size_t frames);
  // Ends both streams, waits for the encoder and puts the file in place;
  // false with the reason (or a signal came, as for AddFrame).
  bool Finish(std::string* error);
  // Finish without the name: the video whole under its temporary name,
  // which Commit then gives it (or Abort removes), so that a run names
  // its outputs only once all of them are whole.
  bool FinishUnnamed(std::string* error);
  bool Commit(std::string* error);
  // Stops without leaving a file behind.
  void Abort();
  const std::string& Error() const { return error_; }
  int64_t FramesWritten() const { return frames_; }

 private:
  // Bytes waiting for a pipe that the encoder has not taken yet.
  struct Stream {
    int fd = -1;
    ByteQueue pending;
    size_t Left() const { return pending.Size(); }
  };
  bool StartEncoder(std::string* error);
  // Writes what the pipes take until no more than `limit` bytes wait.
  bool Drain(size_t limit);
  // Writes the rest of both streams, each pipe closed as soon as its stream
  // is through: ffmpeg may read one to its end (to probe a short one) before
  // it takes more of the other.
  bool DrainToEnd();
  bool WriteSome(Stream& stream);
  // 1 when `child` ended (it is then -1), 0 after `seconds` (never when
  // negative), -1 on a signal.
  int WaitFor(pid_t* child, int* status, double seconds);
  // 1 when `child` ended (it is then -1), -1 on a signal, -2 when it made
  // no progress for the watchdog's time (the recording then failed): the
  // encoder changed nothing in its file nor said anything, or the sound's
  // `coder` did not end.
  int WaitForEnd(pid_t* child, int* status, bool coder);
  // Bytes taken by the pipes when a wait for them began, or last took some.
  struct StallWatch {
    uint64_t taken = 0;
    double since = 0;
  };
  // Whether the pipes have taken nothing for the watchdog's time: the
  // recording then failed.
  bool Stalled(StallWatch* watch);
  bool StalledFailure(const std::string& who, const std::string& how);
  bool EncoderFailed(const std::string& why);
  bool Interrupted();
  void StopEncoder();
  void ClosePipes();
  bool Finish(std::string* error, bool name);
  bool PutInPlace(std::string* error, bool name);
  // Whether the encoder's file begins as a video of its type does: an
  // 'ftyp' box first for mp4, the EBML header for mkv and webm.
  bool BeginsAsVideo() const;
  void CloseLog();
  std::string EncoderSaid() const;

  std::string path_, ffmpeg_, error_;
  OutputFile file_;  // the encoder writes its temporary file
  pid_t encoder_ = -1, coder_ = -1;
  pid_t group_ = -1;  // both of them
  int log_ = -1;
  Stream video_, audio_;
  uint64_t audio_frames_ = 0;
  uint64_t taken_ = 0;  // bytes the pipes took
  int64_t frames_ = 0;  // retraces taken
  int64_t sent_ = 0;    // the video's frames
  VideoPicture picture_;
  bool failed_ = false;
};

}  // namespace host
