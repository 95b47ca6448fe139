#include "apps/orb/orb_sound.h"

#include <cstdio>
#include <string>

#include "host/audio/output_rate.h"
#include "host/os/signals.h"
#include "host/os/standard_streams.h"

namespace apps {

// The device and the sound track take the sound as it comes, a few
// milliseconds after the card made it; a WAV file alone does not mind when
// it comes, and the sound is converted in large blocks. With none of the
// three nothing is converted.
bool OrbSound::Open(const OrbOptions& o, bool window, viewer::ShowRun& run, host::VideoRecorder* recorder,
                    platform::AudioSink* digest) {
  platform::Machine& pc = run.Machine();
  std::string error;
  if (!o.wav.empty() && !wav_.Open(o.wav, host::kOutputRate, &error)) {
    if (!host::InterruptRequested()) std::fprintf(stderr, "orb: %s\n", error.c_str());
    return false;
  }
  if (window && pc.gf1() && !audio_.Open(host::kOutputRate, &error))
    std::fprintf(stderr,
                 "orb: no audio device (%s); the show goes on without sound (--headless or --record FILE play it "
                 "without one)\n",
                 error.c_str());
  // In a window the sound is converted even without a device: a recording
  // of what is watched may take it.
  if (pc.gf1() && (audio_.IsOpen() || wav_.IsOpen() || recorder || window)) {
    if (audio_.IsOpen()) {
      converted_.Add([this](const int16_t* stereo, size_t frames) {
        if (volume_.Untouched()) {
          audio_.Push(stereo, frames);
          return;
        }
        scaled_.assign(stereo, stereo + 2 * frames);
        volume_.Apply(scaled_.data(), frames);
        audio_.Push(scaled_.data(), frames);
      });
    }
    if (wav_.IsOpen()) converted_.Add([this](const int16_t* stereo, size_t frames) { wav_.Write(stereo, frames); });
    if (recorder)
      converted_.Add([recorder](const int16_t* stereo, size_t frames) { recorder->AddAudio(stereo, frames); },
                     [&run] { return run.InGraphicsMode(); });
    if (window)
      converted_.Add([this](const int16_t* stereo, size_t frames) { capture_->AddAudio(stereo, frames); },
                     [this, &run] { return capture_ != nullptr && run.InGraphicsMode(); });
    converter_ = std::make_unique<host::AudioConverter>(
        host::kOutputRate, [this](const int16_t* stereo, size_t frames) { converted_.Frames(stereo, frames); },
        audio_.IsOpen() || recorder || window ? host::ResamplerMode::kLive : host::ResamplerMode::kOffline,
        // The device alone hears the sound at 16 bits; files keep the
        // finer conversion they always had.
        wav_.IsOpen() || recorder ? host::ResamplerQuality::kTwentyBit : host::ResamplerQuality::kSixteenBit);
    run.Sound().Add(converter_.get());
  } else if (!pc.gf1() && !o.wav.empty()) {
    std::fprintf(stderr, "orb: no sound card (--no-gus): %s stays silent\n", host::PrintableName(o.wav).c_str());
  }
  run.Sound().Add(digest);
  return true;
}

void OrbSound::Flush() {
  if (converter_) converter_->Flush();
}

}  // namespace apps
