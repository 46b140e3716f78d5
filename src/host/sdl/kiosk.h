// Kiosk mode's way out for a parent: Ctrl+Alt+Q held down for two seconds. Keys pressed
// by a child leaning on the keyboard seldom hold these three together that long.
#pragma once

#include <SDL_events.h>

#include <chrono>
#include <optional>

namespace heshbon::host {

class KioskExit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kHold{2};

  // Follows the window's key events: the hold starts when Q (the key where Q is on a
  // Latin keyboard, whatever the layout) goes down with Ctrl and Alt held, and ends when
  // any of the three comes up.
  void key(const SDL_KeyboardEvent& e, Clock::time_point now);

  // When the combination will have been held long enough, while it is held.
  std::optional<Clock::time_point> deadline() const;

  // Whether it has been held long enough and is held still.
  bool due(Clock::time_point now) const;

 private:
  std::optional<Clock::time_point> since_;
};

}  // namespace heshbon::host
