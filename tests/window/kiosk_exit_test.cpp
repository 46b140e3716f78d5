// The parent's way out of kiosk mode: Ctrl+Alt+Q held for two seconds, its progress in ten
// steps, each step's time (when the window wakes to show it), and what breaks the hold.
#include <gtest/gtest.h>

#include <string>

#include "host/sdl/kiosk.h"

namespace heshbon::host {
namespace {

using namespace std::chrono_literals;
using Clock = KioskExit::Clock;

SDL_KeyboardEvent key(Uint32 type, SDL_Scancode code, Uint16 mod, Uint8 repeat = 0) {
  SDL_KeyboardEvent e{};
  e.type = type;
  e.repeat = repeat;
  e.keysym.scancode = code;
  e.keysym.mod = mod;
  return e;
}

std::size_t count(const std::string& s, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + part.size())) ++n;
  return n;
}

TEST(KioskExit, HeldTwoSecondsInTenStepsEachWokenFor) {
  const Clock::time_point t0{};
  KioskExit hold;
  EXPECT_NE(hold.line(t0).find("hold Ctrl+Alt+Q 2 s"), std::string::npos) << hold.line(t0);
  EXPECT_FALSE(hold.next_step(t0));
  hold.key(key(SDL_KEYDOWN, SDL_SCANCODE_Q, KMOD_LCTRL | KMOD_LALT), t0);
  const struct {
    std::chrono::milliseconds at;
    int steps;
    bool due;
    std::chrono::milliseconds next;  // the next step's time; 0: none
  } cases[] = {
      {0ms, 0, false, 200ms},     {199ms, 0, false, 200ms}, {200ms, 1, false, 400ms}, {1000ms, 5, false, 1200ms},
      {1999ms, 9, false, 2000ms}, {2000ms, 10, true, 0ms},  {5000ms, 10, true, 0ms},
  };
  for (const auto& c : cases) {
    const Clock::time_point now = t0 + c.at;
    EXPECT_EQ(hold.steps(now), c.steps) << c.at.count();
    EXPECT_EQ(hold.due(now), c.due) << c.at.count();
    EXPECT_EQ(hold.next_step(now), c.next.count() == 0 ? std::nullopt : std::optional(t0 + c.next)) << c.at.count();
    // The line shows as many filled squares as steps, the rest empty.
    const std::string line = hold.line(now);
    EXPECT_EQ(count(line, "\u25A0"), static_cast<std::size_t>(c.steps)) << line;
    EXPECT_EQ(count(line, "\u25A1"), static_cast<std::size_t>(10 - c.steps)) << line;
  }
}

TEST(KioskExit, AnyOfTheThreeLetGoOrQAloneBreaksTheHold) {
  const Clock::time_point t0{};
  const Uint16 both = KMOD_LCTRL | KMOD_LALT;
  const struct {
    const char* name;
    SDL_KeyboardEvent then;
    bool held;
  } cases[] = {
      {"Q's auto-repeat", key(SDL_KEYDOWN, SDL_SCANCODE_Q, both, 1), true},
      {"another key down", key(SDL_KEYDOWN, SDL_SCANCODE_A, both), true},
      {"Q up", key(SDL_KEYUP, SDL_SCANCODE_Q, both), false},
      {"left Ctrl up", key(SDL_KEYUP, SDL_SCANCODE_LCTRL, KMOD_LALT), false},
      {"left Alt up", key(SDL_KEYUP, SDL_SCANCODE_LALT, KMOD_LCTRL), false},
      {"Q down again without Alt", key(SDL_KEYDOWN, SDL_SCANCODE_Q, KMOD_LCTRL), false},
  };
  for (const auto& c : cases) {
    KioskExit hold;
    hold.key(key(SDL_KEYDOWN, SDL_SCANCODE_Q, both), t0);
    hold.key(c.then, t0 + 1s);
    EXPECT_EQ(hold.due(t0 + 3s), c.held) << c.name;
    EXPECT_EQ(hold.steps(t0 + 3s).has_value(), c.held) << c.name;
  }
  // Q with Ctrl alone, or Alt alone, starts no hold.
  for (const Uint16 mod : {Uint16{KMOD_LCTRL}, Uint16{KMOD_RALT}, Uint16{KMOD_NONE}}) {
    KioskExit hold;
    hold.key(key(SDL_KEYDOWN, SDL_SCANCODE_Q, mod), t0);
    EXPECT_FALSE(hold.due(t0 + 3s)) << mod;
  }
}

}  // namespace
}  // namespace heshbon::host
