// The 640x480 16-colour graphics screen: a plane of colour indices with the drawing
// state (colour, fill, line, text size) that persists from one call to the next.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>

namespace heshbon::platform {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;

using Pixels = std::array<std::uint8_t, kScreenWidth * kScreenHeight>;

// The standard 16-colour palette as 0xRRGGBB.
const std::array<std::uint32_t, 16>& vga_palette();

// A rectangle of the screen, x0 <= x < x1 and y0 <= y < y1; empty when x0 >= x1.
struct ScreenArea {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  bool operator==(const ScreenArea&) const = default;
};

class Screen {
 public:
  Screen();

  // Resets the drawing state as opening graphics does and clears the screen.
  void reset();

  void clear();
  void set_color(int color);
  int color() const { return color_; }
  void set_fill(int pattern, int color);
  int fill_pattern() const { return fill_pattern_; }
  int fill_color() const { return fill_color_; }
  void set_line(int style, unsigned pattern, int thickness);
  int line_thickness() const { return thickness_; }
  void set_text_size(int size);
  int text_size() const { return text_size_; }

  void bar(int x1, int y1, int x2, int y2);
  void rectangle(int x1, int y1, int x2, int y2);
  void line(int x1, int y1, int x2, int y2);
  void out_text(int x, int y, std::string_view text);

  // Copies the rectangle into buf in the image format; writes at most buf.size() bytes.
  void get_image(int x1, int y1, int x2, int y2, std::span<std::uint8_t> buf);
  // Draws the image in buf with its top-left corner at (x, y) in copy mode. Reads only
  // inside buf and writes only inside the screen, whatever the header says.
  void put_image(int x, int y, std::span<const std::uint8_t> buf);

  std::uint8_t pixel(int x, int y) const;
  // A consistent copy of the screen, safe to take from another thread.
  void snapshot(Pixels& out) const;
  // Counts changes, so a presenter can skip unchanged frames.
  std::uint64_t version() const;
  // For a presenter that keeps its own copy: copies into out what changed since the last
  // call (the rest of out is left as it is) and returns the area that covers it, empty
  // when nothing changed. The first call copies the whole screen.
  ScreenArea take_changes(Pixels& out);
  // Called on the drawing thread, with the screen locked, at the first change after each
  // take_changes (so at most once between two of them): a presenter's wake-up. It must
  // not call back into the screen.
  void on_change(std::function<void()> listener);

 private:
  void plot(int x, int y, std::uint8_t c);
  void thin_line(int x1, int y1, int x2, int y2);
  // Records a change inside x0 <= x <= x1, y0 <= y <= y1 (clipped to the screen).
  void touch(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);
  void touch_all() { touch(0, 0, kScreenWidth - 1, kScreenHeight - 1); }

  mutable std::mutex mutex_;
  Pixels pixels_{};
  std::uint64_t version_ = 0;
  ScreenArea changed_{0, 0, kScreenWidth, kScreenHeight};
  std::function<void()> listener_;
  int color_ = 15;
  int fill_pattern_ = 1;
  int fill_color_ = 15;
  int thickness_ = 1;
  int text_size_ = 1;
};

}  // namespace heshbon::platform
