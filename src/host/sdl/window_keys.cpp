/*
 * Splits typing between two SDL events so that one press gives one keystroke. Key-down events
 * yield control, cursor and function keys or the full-screen toggle, and text input yields
 * printable bytes; neither function keeps state, so the caller drops auto-repeats and queues the
 * results.
 */
#include "host/sdl/window_keys.h"

#include "format/cp862.h"
#include "format/utf8.h"
#include "platform/keyboard.h"

namespace heshbon::host {

namespace {

KeyAction type(std::uint8_t ch) { return {KeyAction::Kind::kType, {ch}}; }
// The 0 and the scan code stay in one vector, because the caller queues each vector as a single
// keystroke.
KeyAction extended(std::uint8_t scan) { return {KeyAction::Kind::kType, {0, scan}}; }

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
    // With Num Lock on, the keypad's digit or point arrives as text input, so typing here too
    // would double it.
    case SDLK_KP_4: return keypad_cursor ? extended(scan::kLeft) : KeyAction{};
    case SDLK_KP_6: return keypad_cursor ? extended(scan::kRight) : KeyAction{};
    case SDLK_KP_8: return keypad_cursor ? extended(scan::kUp) : KeyAction{};
    case SDLK_KP_2: return keypad_cursor ? extended(scan::kDown) : KeyAction{};
    case SDLK_KP_7: return keypad_cursor ? extended(scan::kHome) : KeyAction{};
    case SDLK_KP_1: return keypad_cursor ? extended(scan::kEnd) : KeyAction{};
    case SDLK_KP_PERIOD: return keypad_cursor ? extended(scan::kDelete) : KeyAction{};
    default: break;
  }
  // Relies on both code ranges being consecutive: F3 gives kF1 + 2. F11 has returned above, and
  // F12 falls through to no action.
  if (key >= SDLK_F1 && key <= SDLK_F10) return extended(static_cast<std::uint8_t>(scan::kF1 + (key - SDLK_F1)));
  return {};
}

std::vector<std::uint8_t> text_input_chars(std::string_view utf8) {
  std::vector<std::uint8_t> out;
  // A byte that is not UTF-8 reads as U+FFFD, which types nothing.
  for (const char32_t cp : format::utf8_code_points(utf8)) {
    const auto byte = format::cp862_byte(cp);
    // Control codes and 0x7F are dropped, so a 13 or 8 arriving as text cannot repeat what
    // key_down_action typed.
    if (byte && (*byte >= 0x80 || (*byte >= 0x20 && *byte <= 0x7E))) out.push_back(*byte);
  }
  return out;
}

}  // namespace heshbon::host
