// The screen's place in the window.
#include "host/display/window_geometry.h"

#include <gtest/gtest.h>

namespace heshbon::host {
namespace {

TEST(WindowGeometry, Letterbox) {
  const struct {
    int w, h;
    ScreenRect expected;
  } cases[] = {
      {640, 480, {0, 0, 640, 480}},       {1280, 960, {0, 0, 1280, 960}},
      {1920, 1080, {320, 60, 1280, 960}},  // whole scale 2: near enough to the fitted 1440x1080
      {1366, 768, {171, 0, 1024, 768}},    // scale 1 would waste too much: fitted
      {2560, 1440, {320, 0, 1920, 1440}},  // scale 3 fills the height exactly
      {800, 480, {80, 0, 640, 480}},       // bars at the sides
      {640, 900, {0, 210, 640, 480}},      // bars above and below
      {320, 240, {0, 0, 320, 240}},        // smaller than the screen: scaled down
      {500, 500, {0, 62, 500, 375}},      {0, 0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(letterbox(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST(WindowGeometry, InitialScaleLeavesRoomForTheFrame) {
  EXPECT_EQ(initial_scale(1920, 1040), 2);
  EXPECT_EQ(initial_scale(1600, 1200), 2);
  EXPECT_EQ(initial_scale(1280, 1024), 1);  // a 1280-wide window and its frame would not fit
  EXPECT_EQ(initial_scale(3840, 2110), 4);
  EXPECT_EQ(initial_scale(1024, 700), 1);
  EXPECT_EQ(initial_scale(0, 0), 1);  // usable area unknown
}

}  // namespace
}  // namespace heshbon::host
