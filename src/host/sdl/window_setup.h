// What the window host sets up around the window: its icon, quiet audio start-up, the
// window's X11 id, the watch for the window being destroyed by another program, and the
// kiosk's hold on the screen and the keyboard.
#pragma once

#include <SDL_events.h>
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

// Watches the window for being destroyed by another program: an X error about it (the
// process's own X error handler, which also keeps Xlib's dump of a failed request off
// standard error) or its DestroyNotify among SDL's events (which this asks SDL for).
void watch_window(SDL_Window* window);
// Takes note of the event if it tells that the window was destroyed.
void note_window_event(const SDL_Event& e);
// Whether the window is gone: no SDL call that waits for its events may be made then
// (SDL_HideWindow, SDL_DestroyWindow, SDL_Quit wait for an unmapping that never comes).
bool window_gone();

// A full-screen window covers the screen where no window manager does it: moved and sized
// over its display, and given the keyboard's focus.
void cover_screen(SDL_Window* window);

// Kiosk mode: the window stays above the others and takes the keyboard whenever it has
// the focus (the window manager's own shortcuts then reach it, not the desktop).
void hold_screen_and_keyboard(SDL_Window* window);
// Brings the window back to the front with the focus, shown again if it was hidden,
// without waiting for the window manager.
void bring_to_front(SDL_Window* window);

}  // namespace heshbon::host
