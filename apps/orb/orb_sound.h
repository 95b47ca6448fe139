// The show's sound on this machine: the card's output converted to the
// output rate for the audio device in a window (at the listener's volume),
// the WAV file and a recording's sound track (the graphics mode's only: of
// --record, or of what is watched in the window), and as the card made it
// for the digest. The volume is the device's alone.
#pragma once
#include <memory>
#include <vector>

#include "apps/orb/orb_options.h"
#include "host/audio/audio_converter.h"
#include "host/audio/audio_device.h"
#include "host/audio/audio_wav.h"
#include "host/audio/device_volume.h"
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
  host::DeviceVolume& Volume() { return volume_; }
  // A recording of what is watched takes the converted sound from now on
  // (null: none). Its frames come from the window's front end.
  void SetCapture(host::VideoRecorder* capture) { capture_ = capture; }
  // What the conversion still holds, out to the outputs.
  void Flush();

 private:
  host::AudioDevice audio_;
  host::WavWriter wav_;
  host::DeviceVolume volume_;
  std::vector<int16_t> scaled_;  // a block at the device's volume
  host::VideoRecorder* capture_ = nullptr;
  viewer::PcmRoute converted_;
  std::unique_ptr<host::AudioConverter> converter_;
};

}  // namespace apps
