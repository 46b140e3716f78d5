/*
 * Queues whole keystrokes under a mutex and hands them out one character at a time, so the
 * capacity counts keys, not characters.
 */
#include "platform/keyboard.h"

namespace heshbon::platform {

bool Keyboard::type_raw(const std::vector<std::uint8_t>& chars) {
  // take() indexes into the front keystroke, so an empty one must not be queued.
  if (chars.empty()) return false;
  std::lock_guard lock(mutex_);
  if (strokes_.size() >= kCapacity) return false;
  strokes_.push_back(chars);
  return true;
}

bool Keyboard::type_char(std::uint8_t ch) { return type_raw({ch}); }

bool Keyboard::type_extended(std::uint8_t scan) { return type_raw({0, scan}); }

bool Keyboard::waiting() const {
  std::lock_guard lock(mutex_);
  return !strokes_.empty();
}

std::uint8_t Keyboard::take() {
  std::lock_guard lock(mutex_);
  if (strokes_.empty()) return 0;
  // F1 is stored as {0, 59}: the first call returns 0, the second returns 59 and frees the slot.
  const std::uint8_t ch = strokes_.front()[taken_++];
  if (taken_ == strokes_.front().size()) {
    strokes_.pop_front();
    taken_ = 0;
  }
  return ch;
}

}  // namespace heshbon::platform
