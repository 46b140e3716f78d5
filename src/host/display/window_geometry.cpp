#include "host/display/window_geometry.h"

#include <algorithm>

#include "platform/screen.h"

namespace heshbon::host {

namespace {
constexpr int kW = platform::kScreenWidth;
constexpr int kH = platform::kScreenHeight;
// A whole-number scale is kept while its picture is at least this share (in percent) of
// the fitted one's width.
constexpr int kIntegerScaleShare = 85;
// Room left for the window's frame and title bar.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 64;
}  // namespace

ScreenRect letterbox(int out_w, int out_h) {
  if (out_w <= 0 || out_h <= 0) return {};
  // The fitted size: the full width or the full height, whichever limits.
  int fit_w = out_w, fit_h = out_h;
  if (static_cast<long long>(out_w) * kH <= static_cast<long long>(out_h) * kW) {
    fit_h = static_cast<int>(static_cast<long long>(out_w) * kH / kW);
  } else {
    fit_w = static_cast<int>(static_cast<long long>(out_h) * kW / kH);
  }
  const int scale = std::min(out_w / kW, out_h / kH);
  int w = fit_w, h = fit_h;
  if (scale >= 1 && static_cast<long long>(scale) * kW * 100 >= static_cast<long long>(fit_w) * kIntegerScaleShare) {
    w = scale * kW;
    h = scale * kH;
  }
  return {(out_w - w) / 2, (out_h - h) / 2, w, h};
}

int initial_scale(int usable_w, int usable_h) {
  return std::max(1, std::min((usable_w - kFrameWidth) / kW, (usable_h - kFrameHeight) / kH));
}

}  // namespace heshbon::host
