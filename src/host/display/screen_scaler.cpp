#include "host/display/screen_scaler.h"

#include <algorithm>
#include <vector>

namespace heshbon::host {

namespace {
constexpr int kW = platform::kScreenWidth;
constexpr int kH = platform::kScreenHeight;

// The first window coordinate (from the picture's edge) whose screen coordinate
// d * n / size is at least s.
int first_at(int s, int size, int n) { return static_cast<int>((static_cast<long long>(s) * size + n - 1) / n); }
}  // namespace

ScreenRect scaled_area(const ScreenRect& place, const platform::ScreenArea& area, int width, int height) {
  if (area.empty() || place.w <= 0 || place.h <= 0) return {};
  const int x0 = std::max(place.x + first_at(area.x0, place.w, kW), 0);
  const int x1 = std::min(place.x + first_at(area.x1, place.w, kW), width);
  const int y0 = std::max(place.y + first_at(area.y0, place.h, kH), 0);
  const int y1 = std::min(place.y + first_at(area.y1, place.h, kH), height);
  if (x0 >= x1 || y0 >= y1) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

ScreenRect draw_scaled(const platform::Pixels& screen, const platform::ScreenArea& area, const ScreenRect& place,
                       const std::array<std::uint32_t, 16>& colours, const PixelTarget& target) {
  const ScreenRect out = scaled_area(place, area, target.width, target.height);
  if (out.w == 0) return out;
  // The screen column under each window column of the area.
  std::vector<int> column(static_cast<std::size_t>(out.w));
  for (int i = 0; i < out.w; ++i)
    column[static_cast<std::size_t>(i)] = static_cast<int>(static_cast<long long>(out.x + i - place.x) * kW / place.w);
  int previous_row = -1;
  const std::uint32_t* previous = nullptr;
  for (int y = out.y; y < out.y + out.h; ++y) {
    std::uint32_t* dst = target.pixels + static_cast<std::ptrdiff_t>(y) * target.pitch + out.x;
    const int sy = static_cast<int>(static_cast<long long>(y - place.y) * kH / place.h);
    if (sy == previous_row) {
      // The same screen row as the window row above: copy it.
      std::copy_n(previous, out.w, dst);
      continue;
    }
    const std::uint8_t* src = screen.data() + static_cast<std::size_t>(sy) * kW;
    for (int i = 0; i < out.w; ++i) dst[i] = colours[src[column[static_cast<std::size_t>(i)]] & 0x0F];
    previous_row = sy;
    previous = dst;
  }
  return out;
}

}  // namespace heshbon::host
