// What the window host sets up around the window: its icon, quiet audio start-up, and
// the window's X11 id.
#pragma once

#include <SDL_video.h>

#include <cstdint>

namespace heshbon::host {

// Gives the window the program's icon (the red apple of its first picture).
void set_window_icon(SDL_Window* window);

// Keeps the ALSA library's own messages off standard error while SDL tries the audio
// drivers: a machine without a sound device gets the host's one line and no more. Does
// nothing where ALSA is not installed.
void quiet_alsa_messages();

// The window's id on its X server; 0 where SDL shows it otherwise (Wayland, another
// video driver). Kept here so that Xlib's names stay out of the window host.
std::uint64_t x11_window_id(SDL_Window* window);

}  // namespace heshbon::host
