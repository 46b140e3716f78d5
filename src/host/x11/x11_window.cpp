#include "host/x11/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <string>

namespace heshbon::host {

namespace {

// The handler runs on whichever thread reads the connection's replies; the window's
// thread is the only one that talks to the X server, but the flags are atomic all the same.
std::atomic<unsigned long> g_window{0};
std::atomic<bool> g_window_gone{false};
std::atomic<int> g_traps{0};
std::atomic<bool> g_trapped{false};

int note_error(Display*, XErrorEvent* error) {
  if (g_traps.load() > 0) {
    g_trapped = true;
  } else if (error != nullptr && (error->error_code == BadWindow || error->error_code == BadDrawable) &&
             error->resourceid != 0 && error->resourceid == g_window.load()) {
    g_window_gone = true;
  }
  return 0;
}

// Whether a window manager runs on the display's screen: one of today announces itself
// with a window named on the root window; an older one at least holds the screen's
// manager selection.
bool window_manager_runs(Display* display) {
  const Window root = DefaultRootWindow(display);
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* value = nullptr;
  const bool announced = XGetWindowProperty(display, root, check, 0, 1, False, XA_WINDOW, &type, &format, &items,
                                            &after, &value) == Success &&
                         type == XA_WINDOW && items == 1;
  if (value != nullptr) XFree(value);
  if (announced) return true;
  const std::string selection = "WM_S" + std::to_string(DefaultScreen(display));
  return XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != None;
}

}  // namespace

std::uint64_t x11_watched_window() { return g_window.load(); }

void watch_x11_window(std::uint64_t window) {
  g_window = static_cast<unsigned long>(window);
  XSetErrorHandler(note_error);
}

bool x11_window_gone() { return g_window_gone.load(); }

void note_x11_window_gone() { g_window_gone = true; }

X11ErrorTrap::X11ErrorTrap() {
  XSetErrorHandler(note_error);
  g_trapped = false;
  ++g_traps;
}

X11ErrorTrap::~X11ErrorTrap() { --g_traps; }

bool X11ErrorTrap::caught() const { return g_trapped.load(); }

bool cover_screen_without_window_manager(std::uint64_t window, int x, int y, int width, int height) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const bool managed = window_manager_runs(display);
  if (!managed) {
    const X11ErrorTrap trap;  // a window not yet shown takes no focus; nothing more
    const auto w = static_cast<Window>(window);
    XMoveResizeWindow(display, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XRaiseWindow(display, w);
    XSetInputFocus(display, w, RevertToParent, CurrentTime);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return !managed;
}

void activate_x11_window(std::uint64_t window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  const auto w = static_cast<Window>(window);
  const X11ErrorTrap trap;  // a window gone meanwhile: its watch learns of it from SDL's connection
  if (window_manager_runs(display)) {
    // As a pager asks (source 2), which a window manager grants without its rules
    // against windows that take the focus by themselves.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    XMapRaised(display, w);
    XSetInputFocus(display, w, RevertToParent, CurrentTime);
  }
  XSync(display, False);
  XCloseDisplay(display);
}

}  // namespace heshbon::host
