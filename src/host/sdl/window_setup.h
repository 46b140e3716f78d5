// What the window host sets up around the window: its icon, and quiet audio start-up.
#pragma once

#include <SDL_video.h>

namespace heshbon::host {

// Gives the window the program's icon (the red apple of its first picture).
void set_window_icon(SDL_Window* window);

// Keeps the ALSA library's own messages off standard error while SDL tries the audio
// drivers: a machine without a sound device gets the host's one line and no more. Does
// nothing where ALSA is not installed.
void quiet_alsa_messages();

}  // namespace heshbon::host
