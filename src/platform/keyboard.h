// The keyboard buffer: keystrokes wait here until the program reads them, one
// character per read. A function or cursor key is one keystroke that reads as two
// characters, 0 and then its scan code. Like the PC's buffer it holds 15 keystrokes;
// keys typed while it is full are dropped.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace heshbon::platform {

class Keyboard {
 public:
  static constexpr std::size_t kCapacity = 15;

  // A keystroke: one character, or 0 and a scan code. Returns false when the buffer is full.
  bool type_char(std::uint8_t ch);
  bool type_extended(std::uint8_t scan);
  // A keystroke given as its raw characters (one or two).
  bool type_raw(const std::vector<std::uint8_t>& chars);

  bool waiting() const;
  // Takes the next character; the buffer must not be empty.
  std::uint8_t take();

 private:
  mutable std::mutex mutex_;
  std::deque<std::vector<std::uint8_t>> strokes_;
  std::size_t taken_ = 0;  // characters already read from the front keystroke
};

// Scan codes of the keys the program knows.
namespace scan {
inline constexpr std::uint8_t kF1 = 59, kF10 = 68, kHome = 71, kUp = 72, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80,
                              kDelete = 83;
}

}  // namespace heshbon::platform
