// Shows frames in an X11 window through a shared-memory image, on a connection to the X
// server of its own, without waiting for the server's answer: a frame is handed over and
// returns at once; the next frame is drawn once the server has said it is done with the
// last (which it has, a frame later). Showing through SDL's window surface waits for the
// server's answer to every frame: a second wake-up a frame for the window's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/display/screen_scaler.h"
#include "host/display/window_geometry.h"

namespace heshbon::host {

class ShmFrame {
 public:
  // For the X window `window` on the display that $DISPLAY names, with an image of
  // width x height; nullptr, with the reason in *why, where the display cannot share
  // memory with this process (not local, no shared-memory extension) or the window's
  // pixels are not 32-bit RGB.
  static std::unique_ptr<ShmFrame> open(std::uint64_t window, int width, int height, std::string* why);
  ~ShmFrame();
  ShmFrame(const ShmFrame&) = delete;
  ShmFrame& operator=(const ShmFrame&) = delete;

  // The image to draw into (0x00RRGGBB pixels), made width x height first if it is not
  // that size (its pixels are then undefined); waits until the server has finished with
  // the last frame. No pixels if an image of that size cannot be made.
  PixelTarget image(int width, int height);
  // Hands this part of the image to the server, to be shown at the same place in the
  // window; returns at once.
  void show(const ScreenRect& part);

 private:
  struct State;
  explicit ShmFrame(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace heshbon::host
