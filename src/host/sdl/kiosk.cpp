/*
 * Keeps a single start time, set and cleared by key events, from which the deadline and the due
 * test are worked out.
 */
#include "host/sdl/kiosk.h"

#include <SDL_keyboard.h>

namespace heshbon::host {

namespace {

bool is_ctrl(SDL_Scancode s) { return s == SDL_SCANCODE_LCTRL || s == SDL_SCANCODE_RCTRL; }
bool is_alt(SDL_Scancode s) { return s == SDL_SCANCODE_LALT || s == SDL_SCANCODE_RALT; }

}  // namespace

void KioskExit::key(const SDL_KeyboardEvent& e, Clock::time_point now) {
  const SDL_Scancode code = e.keysym.scancode;
  if (e.type == SDL_KEYUP) {
    if (code == SDL_SCANCODE_Q || is_ctrl(code) || is_alt(code)) since_.reset();
    return;
  }
  // An auto-repeat of Q keeps the hold it started.
  if (code != SDL_SCANCODE_Q || e.repeat != 0) return;
  // Each mask covers the left and right key. Both must be down before Q: pressed after it, they
  // start nothing.
  const bool held = (e.keysym.mod & KMOD_CTRL) != 0 && (e.keysym.mod & KMOD_ALT) != 0;
  if (held) {
    since_ = now;
  } else {
    since_.reset();
  }
}

std::optional<KioskExit::Clock::time_point> KioskExit::deadline() const {
  if (!since_) return std::nullopt;
  return *since_ + kHold;
}

// With Q down at 10 s, false at 11.9 s and true from 12 s.
bool KioskExit::due(Clock::time_point now) const { return since_ && now >= *since_ + kHold; }

}  // namespace heshbon::host
