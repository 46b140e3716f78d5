/*
 * Turns SDL key-downs and text input into keystroke bytes for the machine's keyboard, keeping no
 * state between calls. A key-down is matched by key code and modifiers and yields a typed
 * keystroke, a full-screen toggle or nothing. Text is decoded one code point at a time, and each
 * is then mapped to a single byte or dropped.
 */
#include "host/sdl/window_keys.h"

#include "platform/keyboard.h"

namespace heshbon::host {

namespace {

KeyAction type(std::uint8_t ch) { return {KeyAction::Kind::kType, {ch}}; }
KeyAction extended(std::uint8_t scan) { return {KeyAction::Kind::kType, {0, scan}}; }

// Decodes one UTF-8 sequence at the front of s and removes it; false for a malformed one
// (its first byte is removed).
bool next_code_point(std::string_view& s, char32_t& cp) {
  // Reads s[0] unchecked, so s must not be empty; the loop in text_input_chars ensures that.
  const auto lead = static_cast<unsigned char>(s[0]);
  int length = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    cp = lead;
    length = 1;
  } else if ((lead & 0xE0) == 0xC0) {
    cp = lead & 0x1F;
    length = 2;
    min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    cp = lead & 0x0F;
    length = 3;
    min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    cp = lead & 0x07;
    length = 4;
    min = 0x10000;
  } else {
    s.remove_prefix(1);
    return false;
  }
  if (s.size() < static_cast<std::size_t>(length)) {
    s.remove_prefix(1);
    return false;
  }
  for (int i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte goes, so the byte that broke the sequence is read afresh: D7 41 loses
      // D7 and still types 41, the letter A.
      s.remove_prefix(1);
      return false;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  s.remove_prefix(static_cast<std::size_t>(length));
  // Refuses overlong forms, here with the whole sequence already removed: C1 81 decodes to 0x41,
  // below the two-byte minimum 0x80.
  return cp >= min && cp <= 0x10FFFF;
}

}  // namespace

KeyAction key_down_action(SDL_Keycode key, std::uint16_t mod) {
  namespace scan = platform::scan;
  const bool alt = (mod & KMOD_ALT) != 0;
  // Without Num Lock the keypad is a cursor pad and types no text.
  const bool keypad_cursor = (mod & KMOD_NUM) == 0;
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return alt ? KeyAction{KeyAction::Kind::kToggleFullscreen, {}} : type(13);
    case SDLK_F11: return KeyAction{KeyAction::Kind::kToggleFullscreen, {}};
    case SDLK_ESCAPE: return type(27);
    case SDLK_BACKSPACE: return type(8);
    case SDLK_TAB: return type(9);
    case SDLK_LEFT: return extended(scan::kLeft);
    case SDLK_RIGHT: return extended(scan::kRight);
    case SDLK_UP: return extended(scan::kUp);
    case SDLK_DOWN: return extended(scan::kDown);
    case SDLK_HOME: return extended(scan::kHome);
    case SDLK_END: return extended(scan::kEnd);
    case SDLK_DELETE: return extended(scan::kDelete);
    // With Num Lock on, the digit comes as text input, so typing here too would enter it twice.
    case SDLK_KP_4: return keypad_cursor ? extended(scan::kLeft) : KeyAction{};
    case SDLK_KP_6: return keypad_cursor ? extended(scan::kRight) : KeyAction{};
    case SDLK_KP_8: return keypad_cursor ? extended(scan::kUp) : KeyAction{};
    case SDLK_KP_2: return keypad_cursor ? extended(scan::kDown) : KeyAction{};
    case SDLK_KP_7: return keypad_cursor ? extended(scan::kHome) : KeyAction{};
    case SDLK_KP_1: return keypad_cursor ? extended(scan::kEnd) : KeyAction{};
    case SDLK_KP_PERIOD: return keypad_cursor ? extended(scan::kDelete) : KeyAction{};
    default: break;
  }
  // SDL numbers F1 to F10 consecutively, so F3 gives kF1 + 2.
  if (key >= SDLK_F1 && key <= SDLK_F10) return extended(static_cast<std::uint8_t>(scan::kF1 + (key - SDLK_F1)));
  return {};
}

std::vector<std::uint8_t> text_input_chars(std::string_view utf8) {
  std::vector<std::uint8_t> out;
  while (!utf8.empty()) {
    char32_t cp = 0;
    // A failed decode still removes at least one byte, so the loop ends.
    if (!next_code_point(utf8, cp)) continue;
    if (cp >= 0x20 && cp <= 0x7E) {
      out.push_back(static_cast<std::uint8_t>(cp));
    } else if (cp >= 0x05D0 && cp <= 0x05EA) {
      // Shin, D7 A9 in UTF-8, decodes to 0x05E9 and becomes 0x80 + 0x19 = 0x99.
      out.push_back(static_cast<std::uint8_t>(0x80 + (cp - 0x05D0)));
    }
  }
  return out;
}

}  // namespace heshbon::host
