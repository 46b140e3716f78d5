#include "host/sdl/window_setup.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>

#include "host/png_io.h"
#include "host/x11/x11_window.h"

namespace heshbon::host {

namespace {

// The 64x64 icon as a PNG file, made at build time from the picture pc1.dat.
constexpr std::uint8_t kIconPng[] = {
#include "window_icon.inc"
};

// ALSA's error handler type (alsa/error.h), declared here so that neither ALSA's headers
// nor its library are needed to build or run.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);

void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void set_window_icon(SDL_Window* window) {
  RgbaImage icon;
  if (!read_png_rgba(kIconPng, icon)) return;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.rgba.data(), icon.width, icon.height, 32,
                                                            icon.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) return;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

void quiet_alsa_messages() {
  // SDL opens the same library by the same name, so the handler set here is the one its
  // ALSA driver meets. The library stays loaded for the rest of the process.
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (alsa == nullptr) return;
  const auto set = reinterpret_cast<AlsaSetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set != nullptr) set(&ignore_alsa_message);
}

std::uint64_t x11_window_id(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11)
    return static_cast<std::uint64_t>(info.info.x11.window);
#else
  static_cast<void>(window);
#endif
  return 0;
}

void watch_window(SDL_Window* window) {
  if (const std::uint64_t id = x11_window_id(window); id != 0) {
    watch_x11_window(id);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }
}

void note_window_event(const SDL_Event& e) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (e.type != SDL_SYSWMEVENT || e.syswm.msg == nullptr || e.syswm.msg->subsystem != SDL_SYSWM_X11) return;
  const XEvent& x = e.syswm.msg->msg.x11.event;
  if (x.type == DestroyNotify && x.xdestroywindow.window != 0 && x.xdestroywindow.window == x11_watched_window())
    note_x11_window_gone();
#else
  static_cast<void>(e);
#endif
}

bool window_gone() { return x11_window_gone(); }

void cover_screen(SDL_Window* window) {
  const std::uint64_t id = x11_window_id(window);
  SDL_Rect bounds{};
  if (id == 0 || SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &bounds) != 0) return;
  cover_screen_without_window_manager(id, bounds.x, bounds.y, bounds.w, bounds.h);
}

void hold_screen_and_keyboard(SDL_Window* window) {
  SDL_SetWindowAlwaysOnTop(window, SDL_TRUE);
  SDL_SetWindowKeyboardGrab(window, SDL_TRUE);
  bring_to_front(window);
}

void bring_to_front(SDL_Window* window) {
  if (window_gone()) return;
  if (const std::uint64_t id = x11_window_id(window); id != 0) {
    activate_x11_window(id);
  } else {
    SDL_RaiseWindow(window);
  }
}

}  // namespace heshbon::host
