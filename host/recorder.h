// Writes the show as a video with its sound, through ffmpeg.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "host/audio_wav.h"

namespace host {

// The path of a program found on PATH, or empty.
std::string FindOnPath(const std::string& program);

class VideoRecorder {
 public:
  static constexpr int kAudioRate = 48000;
  VideoRecorder() = default;
  ~VideoRecorder();
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  // Starts the encoder for `path` (.mp4, .mkv or .webm); false with a
  // message when ffmpeg is missing or the file cannot be written.
  bool Open(const std::string& path, std::string* error);
  // One 320 x 200 RGB frame; frames arrive at the VGA's 70.086 Hz.
  bool AddFrame(const uint8_t* rgb);
  // Stereo 16-bit frames at kAudioRate, from the start of the first video
  // frame on.
  void AddAudio(const int16_t* stereo, size_t frames);
  // Ends the video and joins the sound to it.
  bool Finish(std::string* error);
  // Stops without leaving a file behind.
  void Abort();
  int64_t FramesWritten() const { return frames_; }

 private:
  bool StartEncoder(std::string* error);
  std::string path_, video_tmp_, audio_tmp_, ffmpeg_;
  pid_t encoder_ = -1;
  int pipe_ = -1;
  WavWriter audio_;
  int64_t frames_ = 0;
  bool failed_ = false;
};

}  // namespace host
