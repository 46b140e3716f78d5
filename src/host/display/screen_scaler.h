// Draws the 640x480 screen of colour indices into a window's 32-bit pixels at its place
// (see letterbox), scaled by nearest neighbour, and only the part that changed: the cost
// of a frame follows what the program drew, not the window's size.
#pragma once

#include <array>
#include <cstdint>

#include "host/display/window_geometry.h"
#include "platform/screen.h"

namespace heshbon::host {

struct PixelTarget {
  std::uint32_t* pixels = nullptr;
  int pitch = 0;  // in pixels
  int width = 0;
  int height = 0;
};

// The window pixels that show the screen area `area` when the screen sits at `place`;
// clipped to the target's width x height.
ScreenRect scaled_area(const ScreenRect& place, const platform::ScreenArea& area, int width, int height);

// Draws `area` of `screen` (colour indices, looked up in `colours`) into target and
// returns the window pixels written. Each window pixel shows the screen pixel under its
// position, so drawing a part gives the same pixels as drawing the whole.
ScreenRect draw_scaled(const platform::Pixels& screen, const platform::ScreenArea& area, const ScreenRect& place,
                       const std::array<std::uint32_t, 16>& colours, const PixelTarget& target);

}  // namespace heshbon::host
