// Drawing the screen into a window's pixels, scaled, a changed part at a time.
#include "host/display/screen_scaler.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace heshbon::host {
namespace {

using platform::kScreenHeight;
using platform::kScreenWidth;
using platform::ScreenArea;

std::array<std::uint32_t, 16> colours() {
  std::array<std::uint32_t, 16> c{};
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x111111);
  return c;
}

// Every window pixel shows the screen pixel under it, and drawing random parts one after
// another gives the same window as drawing the whole, at whole and odd scales.
TEST(ScreenScaler, PartsDrawnOneByOneMatchTheWhole) {
  const int sizes[][2] = {{640, 480}, {1280, 960}, {1920, 1080}, {333, 250}, {1000, 777}};
  std::mt19937 rng(3);
  auto screen = std::make_unique<platform::Pixels>();
  for (auto& p : *screen) p = static_cast<std::uint8_t>(rng() % 16);
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    const ScreenRect place = letterbox(w, h);
    std::vector<std::uint32_t> whole(static_cast<std::size_t>(w) * h, 0), parts(whole.size(), 0);
    const PixelTarget whole_target{whole.data(), w, w, h}, parts_target{parts.data(), w, w, h};
    const ScreenRect all = draw_scaled(*screen, {0, 0, kScreenWidth, kScreenHeight}, place, colours(), whole_target);
    EXPECT_EQ(all, place) << w << "x" << h;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool inside = x >= place.x && y >= place.y && x < place.x + place.w && y < place.y + place.h;
        const std::uint32_t want =
            inside
                ? colours()[(*screen)[static_cast<std::size_t>((y - place.y) * kScreenHeight / place.h) * kScreenWidth +
                                      static_cast<std::size_t>((x - place.x) * kScreenWidth / place.w)]]
                : 0;
        ASSERT_EQ(whole[static_cast<std::size_t>(y) * w + x], want) << w << "x" << h << " at " << x << "," << y;
      }
    // Tiles of random sizes that cover the screen.
    for (int y0 = 0; y0 < kScreenHeight;) {
      const int y1 = std::min(kScreenHeight, y0 + 1 + static_cast<int>(rng() % 97));
      for (int x0 = 0; x0 < kScreenWidth;) {
        const int x1 = std::min(kScreenWidth, x0 + 1 + static_cast<int>(rng() % 131));
        const ScreenRect drawn = draw_scaled(*screen, {x0, y0, x1, y1}, place, colours(), parts_target);
        EXPECT_EQ(drawn, scaled_area(place, {x0, y0, x1, y1}, w, h));
        x0 = x1;
      }
      y0 = y1;
    }
    EXPECT_TRUE(parts == whole) << w << "x" << h;
  }
  // Nothing changed, nothing drawn.
  std::vector<std::uint32_t> px(640 * 480);
  EXPECT_EQ(draw_scaled(*screen, ScreenArea{}, letterbox(640, 480), colours(), {px.data(), 640, 640, 480}).w, 0);
}

}  // namespace
}  // namespace heshbon::host
