#include "host/audio/sdl_audio.h"

#include <dlfcn.h>

#include <mutex>

namespace host {

namespace {

constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

template <typename Function>
bool Resolve(void* library, const char* name, Function* out) {
  *out = reinterpret_cast<Function>(dlsym(library, name));
  return *out != nullptr;
}

struct Loaded {
  SdlAudio functions{};
  bool ok = false;
  std::string error;
};

void SayNothing(const char* /*file*/, int /*line*/, const char* /*function*/, int /*error*/, const char* /*format*/,
                ...) {}

// Without a sound card ALSA prints a dozen lines of its own on standard
// error before SDL gives up with one error, which the program tells in its
// own words: ALSA's error handler (of the library SDL loads) says nothing.
void SilenceAlsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  int (*set_handler)(Handler) = nullptr;
  if (Resolve(alsa, "snd_lib_error_set_handler", &set_handler)) set_handler(&SayNothing);
}

Loaded Load() {
  Loaded l;
  void* library = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    l.error = std::string("cannot load ") + kSdlLibrary + (why ? std::string(": ") + why : std::string());
    return l;
  }
  SdlAudio& f = l.functions;
  l.ok = Resolve(library, "SDL_InitSubSystem", &f.init_subsystem) &&
         Resolve(library, "SDL_QuitSubSystem", &f.quit_subsystem) && Resolve(library, "SDL_GetError", &f.get_error) &&
         Resolve(library, "SDL_OpenAudioDevice", &f.open_audio_device) &&
         Resolve(library, "SDL_PauseAudioDevice", &f.pause_audio_device) &&
         Resolve(library, "SDL_CloseAudioDevice", &f.close_audio_device) &&
         Resolve(library, "SDL_GetNumAudioDevices", &f.get_num_audio_devices) &&
         Resolve(library, "SDL_GetAudioDeviceName", &f.get_audio_device_name) &&
         Resolve(library, "SDL_GetAudioDeviceStatus", &f.get_audio_device_status);
  if (!l.ok) l.error = std::string(kSdlLibrary) + " lacks the audio functions";
  if (l.ok) SilenceAlsa();
  return l;  // the library stays loaded for the rest of the run
}

}  // namespace

const SdlAudio* LoadSdlAudio(std::string* error) {
  static const Loaded loaded = Load();
  if (!loaded.ok) {
    if (error) *error = loaded.error;
    return nullptr;
  }
  return &loaded.functions;
}

}  // namespace host
