// What the window host needs of its X11 window beyond SDL: an X error handler of the
// process's own, which notes the window gone (destroyed by another program) instead of
// ending the process with Xlib's dump of the request, and a cover of the whole screen
// where no window manager runs to make a window full screen.
#pragma once

#include <cstdint>

namespace heshbon::host {

// Sets the process's X error handler (every connection's, SDL's too) and names the window
// whose errors mean it has gone. Called again after SDL's calls that set a handler of
// their own. Errors about other resources are let pass.
void watch_x11_window(std::uint64_t window);

// The watched window; 0 before one is watched.
std::uint64_t x11_watched_window();

// Whether an X request about the watched window failed: the window is gone.
bool x11_window_gone();
// Marks the watched window gone (its DestroyNotify seen).
void note_x11_window_gone();

// Catches the X errors of the requests made while it lives (on any connection), for
// requests that may fail without the window being gone (the shared memory's attach).
class X11ErrorTrap {
 public:
  X11ErrorTrap();
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;
  bool caught() const;
};

// Where no window manager runs on the display that $DISPLAY names (none announces itself
// on the root window), moves and sizes the window over the given part of the screen and
// gives it the keyboard's focus, as a window manager would for a full-screen window;
// true if it did.
bool cover_screen_without_window_manager(std::uint64_t window, int x, int y, int width, int height);

// Raises the window and gives it the focus: through the window manager where one runs
// (which shows it again if it was hidden or iconified), else directly. Returns at once.
void activate_x11_window(std::uint64_t window);

}  // namespace heshbon::host
