// Where the 640x480 screen goes in a window: square pixels, centred, black bars around.
#pragma once

namespace heshbon::host {

struct ScreenRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const ScreenRect&) const = default;
};

// The screen's place in a drawable area of out_w x out_h pixels. A whole-number scale
// keeps every pixel the same size, so it is taken whenever it fills nearly as much as
// the largest fitting scale would; otherwise (small windows, odd sizes) the screen is
// fitted exactly, still in its 4:3 shape.
ScreenRect letterbox(int out_w, int out_h);

// The whole-number scale the window opens at: the largest whose window, with room for
// its frame and title bar, fits the display's usable area; at least 1.
int initial_scale(int usable_w, int usable_h);

}  // namespace heshbon::host
