// The show's sound on this machine: the card's output converted to the
// output rate for the audio device in a window, the WAV file and a
// recording's sound track (the graphics mode's only), and as the card made
// it for the digest.
#pragma once
#include <memory>

#include "apps/orb/orb_options.h"
#include "host/audio/audio_converter.h"
#include "host/audio/audio_device.h"
#include "host/audio/audio_wav.h"
#include "host/record/recorder.h"
#include "viewer/show_run.h"
#include "viewer/sound_route.h"

namespace apps {

class OrbSound {
 public:
  // The outputs opened and added to the run's sound; false when the WAV
  // file could not be made (told, unless a signal came meanwhile). An audio
  // device that cannot be opened leaves the show silent, and says so.
  bool Open(const OrbOptions& o, bool window, viewer::ShowRun& run, host::VideoRecorder* recorder,
            platform::AudioSink* digest);

  host::AudioDevice& Device() { return audio_; }
  host::WavWriter& Wav() { return wav_; }
  // What the conversion still holds, out to the outputs.
  void Flush();

 private:
  host::AudioDevice audio_;
  host::WavWriter wav_;
  viewer::PcmRoute converted_;
  std::unique_ptr<host::AudioConverter> converter_;
};

}  // namespace apps
