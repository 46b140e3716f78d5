// How the window host puts the screen into its window: one presenter, chosen when the
// window opens. On X11 a shared-memory image on a connection of the host's own, handed to
// the server without waiting for its answer (SDL's window surface waits for it at every
// frame); elsewhere, or where the user set SDL_FRAMEBUFFER_ACCELERATION, SDL's window
// surface.
#pragma once

#include <SDL_video.h>

#include <memory>

#include "platform/screen.h"

namespace heshbon::host {

// A progress bar of the window's own (kiosk mode: the parent's held keys), drawn in the
// black margin beside or under the screen where the window has one, never on the screen.
struct MarginBar {
  int done = 0;
  int of = 0;  // 0: no bar
  bool operator==(const MarginBar&) const = default;
};

class Frames {
 public:
  virtual ~Frames() = default;
  // Draws `area` of `screen` into the window at the window's size now (all of it, and
  // the black bars around it, when redraw is set or the size changed), and the margin's
  // bar where it changed, and shows it; false if this presenter can draw no more (the
  // window host then falls back once to SDL's surface).
  virtual bool show(const platform::Pixels& screen, platform::ScreenArea area, bool redraw, MarginBar bar) = 0;
};

// The presenter for the window: the X11 image where it can be made, else SDL's surface;
// null if neither can draw.
std::unique_ptr<Frames> open_frames(SDL_Window* window);
// SDL's window surface; null if there is none.
std::unique_ptr<Frames> open_surface_frames(SDL_Window* window);

}  // namespace heshbon::host
