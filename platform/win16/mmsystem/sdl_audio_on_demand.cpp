// The functions of SDL that the sound output to the audio device calls, defined here so that the
// system library is not linked against SDL: it is loaded when the sound first goes to a device
// (in a window), and a headless run starts without it.
//
// A function the audio output starts to call must be added here (the library does not link
// without it). Each definition is checked by the compiler against SDL's own header.

#include <SDL.h>

#include "platform/host/on_demand_library.h"

namespace {

host::OnDemandLibrary sdl(KLX_SDL2_SONAME, "playing sound on the audio device");

}  // namespace

// clang-format off
KLX_ON_DEMAND(sdl, const char*, SDL_GetError, (void), ())
KLX_ON_DEMAND(sdl, int, SDL_InitSubSystem, (Uint32 flags), (flags))
KLX_ON_DEMAND(sdl, void, SDL_QuitSubSystem, (Uint32 flags), (flags))
KLX_ON_DEMAND(sdl, SDL_AudioDeviceID, SDL_OpenAudioDevice,
              (const char* device, int iscapture, const SDL_AudioSpec* desired,
               SDL_AudioSpec* obtained, int allowed_changes),
              (device, iscapture, desired, obtained, allowed_changes))
KLX_ON_DEMAND(sdl, void, SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause_on),
              (dev, pause_on))
KLX_ON_DEMAND(sdl, void, SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev))
// clang-format on
