// The few functions of SDL's audio that the audio device uses, loaded
// from the library when a device is first opened: a program that never
// plays to a device (a render to a file) never loads SDL and the dozens of
// libraries it brings along.
#pragma once
#include <SDL.h>

#include <string>

namespace host {

struct SdlAudio {
  decltype(&SDL_InitSubSystem) init_subsystem;
  decltype(&SDL_QuitSubSystem) quit_subsystem;
  decltype(&SDL_GetError) get_error;
  decltype(&SDL_OpenAudioDevice) open_audio_device;
  decltype(&SDL_PauseAudioDevice) pause_audio_device;
  decltype(&SDL_CloseAudioDevice) close_audio_device;
  decltype(&SDL_GetNumAudioDevices) get_num_audio_devices;
  decltype(&SDL_GetAudioDeviceName) get_audio_device_name;
  decltype(&SDL_GetAudioDeviceStatus) get_audio_device_status;
};

// The functions, loaded once; null with the reason in *error when SDL
// cannot be loaded. In a program linked with SDL (for its window) they are
// that SDL's own.
const SdlAudio* LoadSdlAudio(std::string* error);

}  // namespace host
