/*
 * Draws bars, lines, text and images as colour indices into one 640x480 array and lets a presenter
 * on another thread fetch the result. Drawing calls clip to the screen, write pixels under mutex_
 * and end in touch, which counts the change and widens the rectangle of changed pixels. The first
 * change after a clean state wakes the listener; take_changes then copies that rectangle out and
 * empties it. The setters for colour, fill, line and text size take no lock, so they belong on the
 * drawing thread.
 */
#include "platform/screen.h"

#include <algorithm>
#include <cstdlib>

#include "platform/font8x8.h"
#include "platform/image_format.h"

namespace heshbon::platform {

const std::array<std::uint32_t, 16>& vga_palette() {
  static constexpr std::array<std::uint32_t, 16> kPalette = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                                             0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                                             0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  return kPalette;
}

Screen::Screen() { reset(); }

// The caller must hold mutex_. version_ rises even when the clipped area turns out empty, while
// changed_ and the listener are then left alone.
void Screen::touch(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
  ++version_;
  // Clipped to the screen, inclusive to exclusive; wide enough for any int coordinate +- 1.
  const int x0 = static_cast<int>(std::max<std::int64_t>(left, 0));
  const int y0 = static_cast<int>(std::max<std::int64_t>(top, 0));
  const int x1 = static_cast<int>(std::min<std::int64_t>(right, kScreenWidth - 1) + 1);
  const int y1 = static_cast<int>(std::min<std::int64_t>(bottom, kScreenHeight - 1) + 1);
  if (x0 >= x1 || y0 >= y1) return;
  const bool was_clean = changed_.empty();
  if (was_clean) {
    changed_ = {x0, y0, x1, y1};
  } else {
    changed_ = {std::min(changed_.x0, x0), std::min(changed_.y0, y0), std::max(changed_.x1, x1),
                std::max(changed_.y1, y1)};
  }
  if (was_clean && listener_) listener_();
}

// out has to be the same array from call to call, since pixels outside the returned area are not
// written.
ScreenArea Screen::take_changes(Pixels& out) {
  std::lock_guard lock(mutex_);
  const ScreenArea a = changed_;
  for (int y = a.y0; y < a.y1; ++y) {
    const std::size_t from = static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(a.x0);
    std::copy_n(pixels_.begin() + static_cast<std::ptrdiff_t>(from), a.x1 - a.x0,
                out.begin() + static_cast<std::ptrdiff_t>(from));
  }
  // Emptied under the same lock as the copy, so no drawing can fall between the two and be lost.
  changed_ = {};
  return a;
}

// changed_ starts as the whole screen, so a listener installed before the first take_changes is
// not called until that call has emptied it.
void Screen::on_change(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void Screen::reset() {
  std::lock_guard lock(mutex_);
  pixels_.fill(0);
  color_ = 15;
  fill_pattern_ = 1;
  fill_color_ = 15;
  thickness_ = 1;
  text_size_ = 1;
  touch_all();
}

void Screen::clear() {
  std::lock_guard lock(mutex_);
  pixels_.fill(0);
  touch_all();
}

void Screen::set_color(int color) { color_ = color & 15; }

void Screen::set_fill(int pattern, int color) {
  fill_pattern_ = pattern;
  fill_color_ = color & 15;
}

void Screen::set_line(int /*style*/, unsigned /*pattern*/, int thickness) { thickness_ = thickness == 3 ? 3 : 1; }

void Screen::set_text_size(int size) { text_size_ = std::clamp(size, 1, 10); }

// Drops points off the screen, which lets thin_line and out_text pass unclipped coordinates.
// Callers hold mutex_ and report the area through touch.
void Screen::plot(int x, int y, std::uint8_t c) {
  if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return;
  pixels_[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)] = c;
}

// Both corners are included and may come in either order. bar(630, 10, 700, 12) fills x 630 to 639
// in three rows.
void Screen::bar(int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, kScreenWidth - 1);
  y2 = std::min(y2, kScreenHeight - 1);
  if (x1 > x2 || y1 > y2) return;  // wholly off the screen
  // Fill patterns other than solid are not used by the program; an empty fill
  // (pattern 0) paints the background colour.
  const auto c = static_cast<std::uint8_t>(fill_pattern_ == 0 ? 0 : fill_color_);
  std::lock_guard lock(mutex_);
  for (int y = y1; y <= y2; ++y) std::fill_n(pixels_.begin() + y * kScreenWidth + x1, x2 - x1 + 1, c);
  touch(x1, y1, x2, y2);
}

// Bresenham's algorithm, with err tracking the distance from the ideal line. From (0,0) to (3,1),
// dx = 3, dy = -1 and err starts at 2; the points are (0,0), (1,0), (2,1), (3,1).
void Screen::thin_line(int x1, int y1, int x2, int y2) {
  const auto c = static_cast<std::uint8_t>(color_);
  const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
  const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    plot(x1, y1, c);
    if (x1 == x2 && y1 == y2) break;
    // Taken once for both tests, because the first one changes err; when both pass, the step is
    // diagonal.
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

void Screen::line(int x1, int y1, int x2, int y2) {
  std::lock_guard lock(mutex_);
  if (thickness_ == 3) {
    // A thick line is three thin ones side by side, across its main direction.
    if (std::abs(x2 - x1) >= std::abs(y2 - y1)) {
      for (int d = -1; d <= 1; ++d) thin_line(x1, y1 + d, x2, y2 + d);
    } else {
      for (int d = -1; d <= 1; ++d) thin_line(x1 + d, y1, x2 + d, y2);
    }
  } else {
    thin_line(x1, y1, x2, y2);
  }
  // A thick line reaches one pixel beyond its ends' box.
  touch(std::int64_t{std::min(x1, x2)} - 1, std::int64_t{std::min(y1, y2)} - 1, std::int64_t{std::max(x1, x2)} + 1,
        std::int64_t{std::max(y1, y2)} + 1);
}

// Must not take mutex_ here: line locks it for itself, and one thread cannot lock a std::mutex
// twice.
void Screen::rectangle(int x1, int y1, int x2, int y2) {
  line(x1, y1, x2, y1);
  line(x2, y1, x2, y2);
  line(x2, y2, x1, y2);
  line(x1, y2, x1, y1);
}

// Sets only the glyph's 1 bits, so the background shows through. Bit 7 of a glyph row is its
// leftmost pixel, and each bit becomes an n by n block: at size 2, column 3 covers x + 6 and x +
// 7.
void Screen::out_text(int x, int y, std::string_view text) {
  const auto& font = font8x8();
  const int n = text_size_;
  const auto c = static_cast<std::uint8_t>(color_);
  std::lock_guard lock(mutex_);
  const int x_start = x;
  for (unsigned char ch : text) {
    const auto& glyph = font[ch];
    for (int row = 0; row < 8; ++row) {
      for (int col = 0; col < 8; ++col) {
        if (!((glyph[static_cast<std::size_t>(row)] >> (7 - col)) & 1)) continue;
        for (int py = 0; py < n; ++py)
          for (int px = 0; px < n; ++px) plot(x + col * n + px, y + row * n + py, c);
      }
    }
    x += 8 * n;
  }
  touch(x_start, y, x - 1, y + 8 * n - 1);
}

void Screen::get_image(int x1, int y1, int x2, int y2, std::span<std::uint8_t> buf) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const int w = x2 - x1 + 1, h = y2 - y1 + 1;
  // The pixels are gathered first so that the lock is released before encoding. Places off the
  // screen read as 0.
  std::vector<std::uint8_t> area(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  {
    std::lock_guard lock(mutex_);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int sx = x1 + x, sy = y1 + y;
        const bool in = sx >= 0 && sy >= 0 && sx < kScreenWidth && sy < kScreenHeight;
        area[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
            in ? pixels_[static_cast<std::size_t>(sy) * kScreenWidth + static_cast<std::size_t>(sx)] : 0;
      }
  }
  const std::vector<std::uint8_t> encoded = image::encode(w, h, area);
  std::copy_n(encoded.begin(), std::min(encoded.size(), buf.size()), buf.begin());
}

void Screen::put_image(int x, int y, std::span<const std::uint8_t> buf) {
  image::Header header;
  if (!image::read_header(buf, header)) return;
  const std::size_t row = image::row_bytes(header.width);
  const std::size_t plane = row / 4;
  // Counts only whole rows present in buf, so a header that claims more height than the data holds
  // draws fewer rows. The subtraction needs buf to hold at least the header.
  const std::size_t rows_held = (buf.size() - image::kHeaderBytes) / row;
  const int rows = static_cast<int>(std::min<std::size_t>(rows_held, static_cast<std::size_t>(header.height)));
  // The clipping is done in 64 bits, so a position anywhere in int's range is defined.
  const std::int64_t left = x, top = y;
  // x_from and x_to are columns of the image: x = -5 starts at column 5, and x = 630 with width 20
  // stops before column 10.
  const std::int64_t x_from = std::max<std::int64_t>(0, -left);
  const std::int64_t x_to = std::min<std::int64_t>(header.width, kScreenWidth - left);
  const std::int64_t y_from = std::max<std::int64_t>(0, -top);
  const std::int64_t y_to = std::min<std::int64_t>(rows, kScreenHeight - top);
  std::lock_guard lock(mutex_);
  for (std::int64_t r = y_from; r < y_to; ++r) {
    const std::uint8_t* data = buf.data() + image::kHeaderBytes + row * static_cast<std::size_t>(r);
    const auto line = static_cast<std::size_t>(top + r) * kScreenWidth;
    for (std::int64_t c = x_from; c < x_to; ++c)
      pixels_[line + static_cast<std::size_t>(left + c)] = image::pixel_in_row(data, plane, static_cast<int>(c));
  }
  // An image wholly off the screen gives an inverted area here, which touch discards.
  touch(x + x_from, y + y_from, x + x_to - 1, y + y_to - 1);
}

std::uint8_t Screen::pixel(int x, int y) const {
  std::lock_guard lock(mutex_);
  if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return 0;
  return pixels_[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)];
}

void Screen::snapshot(Pixels& out) const {
  std::lock_guard lock(mutex_);
  out = pixels_;
}

std::uint64_t Screen::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

}  // namespace heshbon::platform
