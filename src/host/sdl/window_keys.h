// How the window's keyboard becomes keystrokes of the machine's keyboard. Printable
// characters come from text input (so the user's layout decides them, a Hebrew layout
// giving the Hebrew letters); the keys that type no text come from key-down events.
#pragma once

#include <SDL_keycode.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace heshbon::host {

struct KeyAction {
  enum class Kind { kNone, kType, kToggleFullscreen };
  Kind kind = Kind::kNone;
  // For kType: one keystroke, one character or 0 and a scan code.
  std::vector<std::uint8_t> chars;

  bool operator==(const KeyAction&) const = default;
};

// What a key-down event does: Esc, Enter, Backspace, Tab and the cursor and function
// keys type; F11 and Alt+Enter toggle full screen; every other key types nothing here (its
// character, if any, arrives as text input).
KeyAction key_down_action(SDL_Keycode key, std::uint16_t mod);

// The characters of a text-input event (UTF-8), one keystroke each: printable ASCII as
// itself, the Hebrew letters alef to tav as their code page 862 bytes 0x80 to 0x9A.
// Every other character, and malformed UTF-8, is dropped.
std::vector<std::uint8_t> text_input_chars(std::string_view utf8);

}  // namespace heshbon::host
