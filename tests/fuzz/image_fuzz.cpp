// Fuzzes PutImage and GetImage with any image bytes at any position. PutImage must draw
// exactly what a straightforward decoder of the image format gives, clipped to the
// screen, and GetImage of any rectangle must give the screen's pixels (0 off the screen)
// in the image format, written only into the buffer it is given.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/image_format.h"
#include "platform/screen.h"

namespace {

using heshbon::platform::kScreenHeight;
using heshbon::platform::kScreenWidth;
namespace image = heshbon::platform::image;

std::int32_t take32(const std::uint8_t*& data, std::size_t& size) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4 && size > 0; ++i, --size) v |= static_cast<std::uint32_t>(*data++) << (8 * i);
  return static_cast<std::int32_t>(v);
}

// Pixel (x, y) of an image buffer read bit by bit: rows of four planes (intensity, red,
// green, blue), each padded to whole bytes, the leftmost pixel in the top bit.
int reference_pixel(const std::uint8_t* buf, int width, int x, int y) {
  const std::size_t plane = (static_cast<std::size_t>(width) + 7) / 8;
  const std::uint8_t* row = buf + 4 + static_cast<std::size_t>(y) * 4 * plane;
  int c = 0;
  for (int p = 0; p < 4; ++p) c = (c << 1) | ((row[static_cast<std::size_t>(p) * plane + x / 8] >> (7 - x % 8)) & 1);
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::int32_t x = take32(data, size), y = take32(data, size);
  const std::int32_t gx = take32(data, size), gy = take32(data, size);
  const std::int32_t gsize = take32(data, size);
  const std::vector<std::uint8_t> buf(data, data + size);

  heshbon::platform::Screen screen;
  screen.put_image(x, y, buf);
  heshbon::platform::Pixels pixels;
  screen.snapshot(pixels);

  // What the screen must hold: every row the buffer holds whole, clipped to the screen.
  std::vector<std::uint8_t> expected(pixels.size(), 0);
  if (buf.size() >= 4) {
    const int width = (buf[0] | buf[1] << 8) + 1, height = (buf[2] | buf[3] << 8) + 1;
    const std::size_t row_bytes = 4 * ((static_cast<std::size_t>(width) + 7) / 8);
    const auto rows = static_cast<std::int64_t>(std::min<std::size_t>((buf.size() - 4) / row_bytes, height));
    for (std::int64_t r = 0; r < rows; ++r)
      for (std::int64_t c = 0; c < width; ++c) {
        const std::int64_t sx = std::int64_t{x} + c, sy = std::int64_t{y} + r;
        if (sx < 0 || sy < 0 || sx >= kScreenWidth || sy >= kScreenHeight) continue;
        expected[static_cast<std::size_t>(sy * kScreenWidth + sx)] =
            static_cast<std::uint8_t>(reference_pixel(buf.data(), width, static_cast<int>(c), static_cast<int>(r)));
      }
  }
  if (std::memcmp(expected.data(), pixels.data(), expected.size()) != 0) std::abort();

  // GetImage of a rectangle up to 700x500 at any position, into a buffer of any size up
  // to the whole image.
  const int w = 1 + static_cast<int>(static_cast<std::uint32_t>(gsize) % 700);
  const int h = 1 + static_cast<int>((static_cast<std::uint32_t>(gsize) >> 16) % 500);
  const int x1 = gx > std::numeric_limits<int>::max() - w ? gx - w + 1 : gx;
  const int y1 = gy > std::numeric_limits<int>::max() - h ? gy - h + 1 : gy;
  const int x2 = x1 + (w - 1), y2 = y1 + (h - 1);
  std::vector<std::uint8_t> area(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const std::int64_t sx = std::int64_t{x1} + c, sy = std::int64_t{y1} + r;
      if (sx >= 0 && sy >= 0 && sx < kScreenWidth && sy < kScreenHeight)
        area[static_cast<std::size_t>(r * w + c)] = pixels[static_cast<std::size_t>(sy * kScreenWidth + sx)];
    }
  const std::vector<std::uint8_t> whole = image::encode(w, h, area);
  std::vector<std::uint8_t> got(static_cast<std::uint32_t>(gsize >> 8) % (whole.size() + 1), 0xA5);
  // The corners may come in either order.
  if (gsize & 1)
    screen.get_image(x2, y2, x1, y1, got);
  else
    screen.get_image(x1, y1, x2, y2, got);
  if (!got.empty() && std::memcmp(got.data(), whole.data(), got.size()) != 0) std::abort();
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      if (reference_pixel(whole.data(), w, c, r) != area[static_cast<std::size_t>(r * w + c)]) std::abort();
  return 0;
}
