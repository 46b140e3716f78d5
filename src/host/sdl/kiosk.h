// Kiosk mode's rules, in one place: what may end heshbon in the window, and the way out
// for a parent, Ctrl+Alt+Q held down for two seconds. Keys pressed by a child leaning on
// the keyboard seldom hold these three together that long.
#pragma once

#include <SDL_events.h>

#include <chrono>
#include <optional>
#include <string>

namespace heshbon::host {

// What asks heshbon to end, in any phase of the window (the list of children, the wait
// for the data, the program).
enum class LeaveRequest {
  kClose,       // the window's close: its button, Alt+F4, the window manager's close
  kEscAtList,   // Esc at the list of children
  kHeldKeys,    // KioskExit's keys held long enough
  kSystemQuit,  // the system's (SIGTERM at a shutdown or a logout, SIGINT from a terminal)
};

// Whether the request ends heshbon: in kiosk mode only the held keys do, and the system's
// quit, which no child at the computer can give; outside it everything does but the held
// keys, which mean nothing there.
bool ends_heshbon(bool kiosk, LeaveRequest request);

class KioskExit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kHold{2};
  // The steps the hold's progress is shown in.
  static constexpr int kSteps = 10;

  // Follows the window's key events: the hold starts when Q (the key where Q is on a
  // Latin keyboard, whatever the layout) goes down with Ctrl and Alt held, and ends when
  // any of the three comes up.
  void key(const SDL_KeyboardEvent& e, Clock::time_point now);

  // When the combination will have been held long enough, while it is held.
  std::optional<Clock::time_point> deadline() const;

  // Whether it has been held long enough and is held still.
  bool due(Clock::time_point now) const;

  // How many of kSteps the hold has gone, while it is held, and when the next step comes.
  std::optional<int> steps(Clock::time_point now) const;
  std::optional<Clock::time_point> next_step(Clock::time_point now) const;

  // One short line (UTF-8, Hebrew then English): how a parent leaves, or, while the keys
  // are held, how far the hold has gone.
  std::string line(Clock::time_point now) const;

 private:
  std::optional<Clock::time_point> since_;
};

}  // namespace heshbon::host
