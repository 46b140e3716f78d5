/*
 * Decides which requests to leave end the program, and times the held Ctrl+Alt+Q. Key events set
 * or clear since_, the start of the current hold; the deadline, the progress and the footer's text
 * are all worked out from it and the time the caller passes in. Nothing here waits or ends
 * anything itself: the caller has to ask again as time passes.
 */
#include "host/sdl/kiosk.h"

#include <SDL_keyboard.h>

#include <algorithm>

namespace heshbon::host {

namespace {

bool is_ctrl(SDL_Scancode s) { return s == SDL_SCANCODE_LCTRL || s == SDL_SCANCODE_RCTRL; }
bool is_alt(SDL_Scancode s) { return s == SDL_SCANCODE_LALT || s == SDL_SCANCODE_RALT; }

// "Parents: hold Ctrl+Alt+Q for two seconds to leave", and "leaving" with the hold's
// progress in squares, filled and empty.
constexpr const char* kHowToLeave =
    "\u05D4\u05D5\u05E8\u05D9\u05DD: \u05DC\u05D9\u05E6\u05D9\u05D0\u05D4 \u05DC\u05D4\u05D7\u05D6\u05D9\u05E7 "
    "Ctrl+Alt+Q \u05E9\u05EA\u05D9 \u05E9\u05E0\u05D9\u05D5\u05EA \u00B7 parents: hold Ctrl+Alt+Q 2 s to leave";
constexpr const char* kLeaving = "\u05D9\u05D5\u05E6\u05D0\u05D9\u05DD \u00B7 leaving ";
constexpr const char* kFilled = "\u25A0";
constexpr const char* kEmpty = "\u25A1";

}  // namespace

bool ends_heshbon(bool kiosk, LeaveRequest request) {
  if (kiosk) return request == LeaveRequest::kHeldKeys || request == LeaveRequest::kSystemQuit;
  return request != LeaveRequest::kHeldKeys;
}

void KioskExit::key(const SDL_KeyboardEvent& e, Clock::time_point now) {
  const SDL_Scancode code = e.keysym.scancode;
  if (e.type == SDL_KEYUP) {
    // Letting go of either Ctrl or either Alt ends the hold, even if its twin is still down.
    if (code == SDL_SCANCODE_Q || is_ctrl(code) || is_alt(code)) since_.reset();
    return;
  }
  // An auto-repeat of Q keeps the hold it started.
  if (code != SDL_SCANCODE_Q || e.repeat != 0) return;
  // Q has to come last: Ctrl or Alt pressed after it starts nothing, as Q's repeats are ignored
  // above.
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

// Inclusive, so it is already true at the very moment deadline() gives.
bool KioskExit::due(Clock::time_point now) const { return since_ && now >= *since_ + kHold; }

std::optional<int> KioskExit::steps(Clock::time_point now) const {
  if (!since_) return std::nullopt;
  // A time before the start counts as no progress, not as a negative step.
  const auto held = std::max(now - *since_, Clock::duration::zero());
  // Rounds down: with a hold of 2000 ms in 10 steps, 500 ms gives 500 * 10 / 2000 = 2.
  return static_cast<int>(std::min<long long>(kSteps, held * kSteps / kHold));
}

std::optional<KioskExit::Clock::time_point> KioskExit::next_step(Clock::time_point now) const {
  const std::optional<int> done = steps(now);
  if (!done || *done >= kSteps) return std::nullopt;
  // Cast to the clock's ticks before dividing, so that a step shorter than kHold's own unit is not
  // cut to zero.
  return *since_ + std::chrono::duration_cast<Clock::duration>(kHold) * (*done + 1) / kSteps;
}

std::string KioskExit::line(Clock::time_point now) const {
  const std::optional<int> done = steps(now);
  if (!done) return kHowToLeave;
  std::string line = kLeaving;
  for (int i = 0; i < kSteps; ++i) line += i < *done ? kFilled : kEmpty;
  return line;
}

}  // namespace heshbon::host
