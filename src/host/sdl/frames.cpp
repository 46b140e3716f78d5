#include "host/sdl/frames.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "host/display/palette.h"
#include "host/display/screen_scaler.h"
#include "host/display/window_geometry.h"
#include "host/sdl/window_setup.h"
#include "host/x11/shm_frame.h"

namespace heshbon::host {

namespace {

using platform::kScreenHeight;
using platform::kScreenWidth;

// The margin bar's colours, as the target's pixels: its groove, its filled part.
struct BarColours {
  std::uint32_t groove;
  std::uint32_t filled;
};
constexpr std::uint32_t kGroove = 0x303848;
constexpr std::uint32_t kFilled = 0xF8D030;

// Where the margin's bar goes in a window of w x h with the screen at `place`: upright in
// the middle of the margin to the screen's right, else lying in the margin under it; an
// empty rectangle where neither margin is wide enough to show one.
ScreenRect bar_place(const ScreenRect& place, int w, int h) {
  constexpr int kLeastMargin = 12;
  const int right = w - (place.x + place.w);
  const int below = h - (place.y + place.h);
  if (right >= kLeastMargin && right >= below) {
    const int thick = std::clamp(right / 3, 4, 32);
    return {place.x + place.w + (right - thick) / 2, place.y + place.h / 10, thick, place.h * 8 / 10};
  }
  if (below >= kLeastMargin) {
    const int thick = std::clamp(below / 3, 4, 32);
    return {place.x + place.w / 10, place.y + place.h + (below - thick) / 2, place.w * 8 / 10, thick};
  }
  return {};
}

void fill(const PixelTarget& target, const ScreenRect& r, std::uint32_t pixel) {
  for (int y = r.y; y < r.y + r.h; ++y) {
    std::uint32_t* row = target.pixels + static_cast<std::ptrdiff_t>(y) * target.pitch;
    std::fill(row + r.x, row + r.x + r.w, pixel);
  }
}

// The smallest rectangle holding both (an empty one holds nothing).
ScreenRect joined(const ScreenRect& a, const ScreenRect& b) {
  if (a.w <= 0 || a.h <= 0) return b;
  if (b.w <= 0 || b.h <= 0) return a;
  const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

// Draws what changed (all of it when redrawing) into target, a window of its size, the
// margin's bar where it changed from `shown` (the bar last drawn, updated), and returns
// the window pixels to show.
ScreenRect draw(const platform::Pixels& screen, platform::ScreenArea area, bool redraw, const PixelTarget& target,
                const Colours& colours, MarginBar bar, MarginBar& shown, const BarColours& bar_colours) {
  if (redraw) {
    area = {0, 0, kScreenWidth, kScreenHeight};
    fill(target, {0, 0, target.width, target.height}, 0);
    shown = MarginBar{};
  }
  const ScreenRect place = letterbox(target.width, target.height);
  ScreenRect drawn = draw_scaled(screen, area, place, colours, target);
  if (bar != shown) {
    // Black again without a bar; the groove, then its filled part from the bottom (or,
    // lying, from the right: Hebrew reads that way).
    const ScreenRect groove = bar_place(place, target.width, target.height);
    if (groove.w > 0) {
      fill(target, groove, bar.of == 0 ? 0 : bar_colours.groove);
      if (bar.of > 0) {
        ScreenRect part = groove;
        if (groove.h >= groove.w) {
          part.h = groove.h * std::clamp(bar.done, 0, bar.of) / bar.of;
          part.y = groove.y + groove.h - part.h;
        } else {
          part.w = groove.w * std::clamp(bar.done, 0, bar.of) / bar.of;
          part.x = groove.x + groove.w - part.w;
        }
        fill(target, part, bar_colours.filled);
      }
      drawn = joined(drawn, groove);
    }
    shown = bar;
  }
  return redraw ? ScreenRect{0, 0, target.width, target.height} : drawn;
}

class X11Frames final : public Frames {
 public:
  X11Frames(SDL_Window* window, std::unique_ptr<ShmFrame> frame) : window_(window), frame_(std::move(frame)) {}

  bool show(const platform::Pixels& screen, platform::ScreenArea area, bool redraw, MarginBar bar) override {
    int w = 0;
    int h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    if (w != w_ || h != h_) redraw = true;
    const PixelTarget target = frame_->image(w, h);
    if (target.pixels == nullptr) return false;
    w_ = w;
    h_ = h;
    const ScreenRect drawn = draw(screen, area, redraw, target, xrgb_colours(), bar, bar_, {kGroove, kFilled});
    if (drawn.w != 0) frame_->show(drawn);
    return true;
  }

 private:
  SDL_Window* window_;
  std::unique_ptr<ShmFrame> frame_;
  int w_ = 0;
  int h_ = 0;
  MarginBar bar_;  // as drawn
};

class SurfaceFrames final : public Frames {
 public:
  explicit SurfaceFrames(SDL_Window* window) : window_(window) {}
  ~SurfaceFrames() override {
    if (shadow_ != nullptr) SDL_FreeSurface(shadow_);
  }

  bool show(const platform::Pixels& screen, platform::ScreenArea area, bool redraw, MarginBar bar) override {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return true;  // none for now (a window being made again)
    if (surface != surface_ || surface->w != w_ || surface->h != h_) redraw = true;
    // Drawn directly where the window has 32-bit pixels (the usual case), else into a
    // 32-bit copy that SDL converts.
    SDL_Surface* target = surface;
    if (surface->format->BytesPerPixel != 4) {
      if (shadow_ == nullptr || shadow_->w != surface->w || shadow_->h != surface->h) {
        if (shadow_ != nullptr) SDL_FreeSurface(shadow_);
        shadow_ = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_XRGB8888);
        if (shadow_ == nullptr) return true;
      }
      target = shadow_;
    }
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return true;
    Colours colours{};
    const Colours& rgb = xrgb_colours();
    for (std::size_t i = 0; i < colours.size(); ++i)
      colours[i] = SDL_MapRGB(target->format, static_cast<Uint8>(rgb[i] >> 16), static_cast<Uint8>(rgb[i] >> 8),
                              static_cast<Uint8>(rgb[i]));
    const PixelTarget pixels{static_cast<std::uint32_t*>(target->pixels), target->pitch / 4, target->w, target->h};
    auto map = [target](std::uint32_t pixel) {
      return SDL_MapRGB(target->format, static_cast<Uint8>(pixel >> 16), static_cast<Uint8>(pixel >> 8),
                        static_cast<Uint8>(pixel));
    };
    const ScreenRect drawn = draw(screen, area, redraw, pixels, colours, bar, bar_, {map(kGroove), map(kFilled)});
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (drawn.w == 0) return true;
    SDL_Rect rect{drawn.x, drawn.y, drawn.w, drawn.h};
    if (target != surface) SDL_BlitSurface(target, &rect, surface, &rect);
    // Shown: the size it was drawn at is the one to compare the next with.
    if (SDL_UpdateWindowSurfaceRects(window_, &rect, 1) == 0) {
      surface_ = surface;
      w_ = surface->w;
      h_ = surface->h;
    }
    return true;
  }

 private:
  SDL_Window* window_;
  SDL_Surface* surface_ = nullptr;  // the window's surface when last drawn, and its size
  int w_ = 0;
  int h_ = 0;
  SDL_Surface* shadow_ = nullptr;  // a 32-bit copy for windows of other depths
  MarginBar bar_;                  // as drawn
};

}  // namespace

std::unique_ptr<Frames> open_surface_frames(SDL_Window* window) {
  if (SDL_GetWindowSurface(window) == nullptr) return nullptr;
  return std::make_unique<SurfaceFrames>(window);
}

std::unique_ptr<Frames> open_frames(SDL_Window* window) {
  if (std::getenv("SDL_FRAMEBUFFER_ACCELERATION") == nullptr) {
    if (const std::uint64_t id = x11_window_id(window); id != 0) {
      int w = 0;
      int h = 0;
      SDL_GetWindowSizeInPixels(window, &w, &h);
      std::string why;  // not shown: SDL's surface is a normal way to draw
      if (auto frame = ShmFrame::open(id, w, h, &why)) return std::make_unique<X11Frames>(window, std::move(frame));
    }
  }
  return open_surface_frames(window);
}

}  // namespace heshbon::host
