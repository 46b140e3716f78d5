// The window's keys as keystrokes of the machine's keyboard.
#include "host/sdl/window_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace heshbon::host {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = KeyAction::Kind;

struct KeyCase {
  const char* name;
  SDL_Keycode key;
  // A mask of SDL's KMOD_ bits, which carries lock states as well as held keys: keypad Enter must
  // still type 13 while Num Lock is set.
  std::uint16_t mod;
  KeyAction expected;
};

// Keys without a character of their own arrive as two bytes, a zero and then the scan code, so
// Left is 0, 75. F1 to F10 run on from 59 to 68. Enter changes meaning with either Alt key but not
// with Shift.
TEST(WindowKeys, KeyDownEvents) {
  // The default action stands for a key press that does nothing here.
  const KeyAction none{};
  auto typed = [](Bytes b) { return KeyAction{Kind::kType, std::move(b)}; };
  const KeyCase cases[] = {
      {"Esc", SDLK_ESCAPE, KMOD_NONE, typed({27})},
      {"Enter", SDLK_RETURN, KMOD_NONE, typed({13})},
      {"keypad Enter", SDLK_KP_ENTER, KMOD_NUM, typed({13})},
      {"Shift+Enter", SDLK_RETURN, KMOD_LSHIFT, typed({13})},
      {"Alt+Enter", SDLK_RETURN, KMOD_LALT, {Kind::kToggleFullscreen, {}}},
      {"right Alt+keypad Enter", SDLK_KP_ENTER, KMOD_RALT, {Kind::kToggleFullscreen, {}}},
      {"Backspace", SDLK_BACKSPACE, KMOD_NONE, typed({8})},
      {"Tab", SDLK_TAB, KMOD_NONE, typed({9})},
      {"Left", SDLK_LEFT, KMOD_NONE, typed({0, 75})},
      {"Right", SDLK_RIGHT, KMOD_NONE, typed({0, 77})},
      {"Up", SDLK_UP, KMOD_NONE, typed({0, 72})},
      {"Down", SDLK_DOWN, KMOD_NONE, typed({0, 80})},
      {"Home", SDLK_HOME, KMOD_NONE, typed({0, 71})},
      {"End", SDLK_END, KMOD_NONE, typed({0, 79})},
      {"Delete", SDLK_DELETE, KMOD_NONE, typed({0, 83})},
      {"F1", SDLK_F1, KMOD_NONE, typed({0, 59})},
      {"F5", SDLK_F5, KMOD_NONE, typed({0, 63})},
      {"F10", SDLK_F10, KMOD_NONE, typed({0, 68})},
      {"F11", SDLK_F11, KMOD_NONE, {Kind::kToggleFullscreen, {}}},
      {"F12 has no code", SDLK_F12, KMOD_NONE, none},
      {"keypad 8 without Num Lock is Up", SDLK_KP_8, KMOD_NONE, typed({0, 72})},
      {"keypad . without Num Lock is Delete", SDLK_KP_PERIOD, KMOD_NONE, typed({0, 83})},
      // With Num Lock the keypad types digits, and they arrive as text.
      {"keypad 8 with Num Lock", SDLK_KP_8, KMOD_NUM, none},
      // Printable keys type through text input only, never twice.
      {"letter", SDLK_a, KMOD_NONE, none},
      {"digit", SDLK_2, KMOD_NONE, none},
      {"space", SDLK_SPACE, KMOD_NONE, none},
      {"Shift alone", SDLK_LSHIFT, KMOD_LSHIFT, none},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(key_down_action(c.key, c.mod), c.expected) << c.name;
}

// Hebrew letters map in code point order from 0x80, final forms included: U+05DA is ten past alef,
// hence 0x8A. Words stay in typing order, not drawing order. A broken sequence must not swallow
// the valid character after it: 0xD7 announces a second byte, but the "a" that follows is kept.
// The malformed literal is split because a hex escape would otherwise take in the letters "a" and
// "b" as further digits.
TEST(WindowKeys, TextInput) {
  const struct {
    const char* name;
    std::string utf8;
    Bytes expected;
  } cases[] = {
      {"digit", "2", {'2'}},
      {"ASCII letters and signs", "a Z+<", {'a', ' ', 'Z', '+', '<'}},
      {"alef", "\u05D0", {0x80}},
      {"final kaf", "\u05DA", {0x8A}},
      {"tav", "\u05EA", {0x9A}},
      {"Hebrew word", "\u05E9\u05DC\u05D5\u05DD", {0x99, 0x8C, 0x85, 0x8D}},
      {"Hebrew points and marks dropped", "\u05B0\u05F3\u200F", {}},
      {"Latin accents dropped", "\u00E9x", {'x'}},
      {"emoji dropped", "\U0001F600", {}},
      {"control characters dropped", "\t\r\x7F", {}},
      {"malformed UTF-8 dropped, the rest kept",
       "\xD7"
       "a\xFF\xE0\x80\x80"
       "b",
       {'a', 'b'}},
      {"truncated sequence at the end", "c\xD7", {'c'}},
  };
  // The name is printed on failure because the input itself may be unprintable or malformed.
  for (const auto& c : cases) EXPECT_EQ(text_input_chars(c.utf8), c.expected) << c.name;
}

}  // namespace
}  // namespace heshbon::host
