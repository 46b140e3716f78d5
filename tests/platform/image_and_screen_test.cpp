// The image format and the screen's drawing operations.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "platform/font8x8.h"
#include "platform/image_format.h"
#include "platform/screen.h"

namespace heshbon::platform {
namespace {

TEST(ImageFormat, SizesFollowTheByteRowsOfFourPlanes) {
  EXPECT_EQ(image::size_for(64, 64), 2054u);
  EXPECT_EQ(image::size_for(399, 101), 20206u);
  EXPECT_EQ(image::size_for(106, 109), 6110u);
  EXPECT_EQ(image::size_for(640, 480), 0u);  // above 65535
}

TEST(ImageFormat, PlanesAreIntensityRedGreenBlueWithTheLeftmostPixelInTheTopBit) {
  // One row of 10 pixels: colour 8 (intensity) at x=0, 4 (red) at x=1, 2 (green) at x=8, 1 (blue) at x=9.
  std::vector<std::uint8_t> pixels(10, 0);
  pixels[0] = 8;
  pixels[1] = 4;
  pixels[8] = 2;
  pixels[9] = 1;
  const auto img = image::encode(10, 1, pixels);
  ASSERT_EQ(img.size(), 4u + 8u + 2u);  // two bytes a plane row
  EXPECT_EQ(img[0], 9);
  EXPECT_EQ(img[2], 0);
  const std::vector<std::uint8_t> planes(img.begin() + 4, img.begin() + 12);
  EXPECT_EQ(planes, (std::vector<std::uint8_t>{0x80, 0x00, 0x40, 0x00, 0x00, 0x80, 0x00, 0x40}));
}

TEST(ImageFormat, RoundTripsEveryColourAtOddWidths) {
  for (int w : {1, 7, 9, 64, 399}) {
    const int h = 3;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * h));
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i * 7) % 16);
    const auto img = image::encode(w, h, pixels);
    image::Header header;
    int rows = 0;
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(image::decode(img, header, rows, back));
    EXPECT_EQ(header.width, w);
    EXPECT_EQ(rows, h);
    EXPECT_EQ(back, pixels) << "width " << w;
  }
}

TEST(Screen, GetImageThenPutImageCopiesARectangle) {
  Screen s;
  for (int c = 0; c < 16; ++c) {
    s.set_fill(1, c);
    s.bar(10 + c, 20, 10 + c, 40);
  }
  std::vector<std::uint8_t> buf(image::size_for(16, 21));
  s.get_image(10, 20, 25, 40, buf);
  s.put_image(300, 200, buf);
  for (int c = 0; c < 16; ++c) EXPECT_EQ(s.pixel(300 + c, 210), c);
  EXPECT_EQ(s.pixel(316, 210), 0);
}

TEST(Screen, PutImageClipsAtTheScreenEdges) {
  Screen s;
  const std::vector<std::uint8_t> red(64 * 64, 12);
  const auto img = image::encode(64, 64, red);
  s.put_image(600, 450, img);
  s.put_image(-30, -30, img);
  EXPECT_EQ(s.pixel(639, 479), 12);
  EXPECT_EQ(s.pixel(0, 0), 12);
  EXPECT_EQ(s.pixel(33, 33), 12);
  EXPECT_EQ(s.pixel(34, 34), 0);
}

TEST(Screen, PutImageAtTheEndsOfIntsRangeDrawsNothingAndOverflowsNothing) {
  // The sanitizer build reports a signed overflow in the clipping arithmetic.
  Screen s;
  const std::vector<std::uint8_t> red(64 * 64, 12);
  const auto img = image::encode(64, 64, red);
  constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  for (const auto& [x, y] :
       {std::pair{kMin, 0}, {0, kMin}, {kMin + 100, kMin + 639}, {kMax, 0}, {0, kMax}, {kMax, kMax}})
    s.put_image(x, y, img);
  // Areas reaching the ends of int's range: only what lies on the screen is drawn.
  s.set_fill(1, 12);
  s.bar(kMax - 10, kMax - 10, kMax, kMax);
  s.bar(kMin, kMin, kMin + 10, kMin + 10);
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 7) ASSERT_EQ(s.pixel(x, y), 0) << x << "," << y;
}

TEST(Screen, PutImageNeverReadsPastItsBufferWhateverTheHeaderSays) {
  // Random bytes as an image, as a corrupt picture file gives them; the sanitizers watch
  // for reads outside the buffer and writes outside the screen.
  Screen s;
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> buf(rng() % 3000);
    for (auto& b : buf) b = static_cast<std::uint8_t>(rng());
    s.put_image(static_cast<int>(rng() % 1400) - 700, static_cast<int>(rng() % 1000) - 500, buf);
  }
  // A header claiming a huge image over a small buffer draws only the rows the buffer holds.
  std::vector<std::uint8_t> big = {0xFF, 0x00, 0xFF, 0xFF};  // 256 wide, 65536 high
  big.resize(4 + 128 * 2 + 5, 0xFF);
  s.clear();
  s.put_image(0, 0, big);
  EXPECT_EQ(s.pixel(10, 1), 15);
  EXPECT_EQ(s.pixel(10, 2), 0);
}

TEST(Screen, TextWritesOnlyGlyphPixelsScaledBySize) {
  Screen s;
  s.set_fill(1, 1);
  s.bar(0, 0, 100, 100);
  s.set_color(14);
  s.set_text_size(3);
  s.out_text(10, 10, "I");
  // The glyph of 'I' in the 8x8 font, scaled 3 times, from (10, 10).
  const auto& glyph = font8x8()['I'];
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 8; ++col) {
      const bool on = (glyph[static_cast<std::size_t>(row)] >> (7 - col)) & 1;
      for (int d = 0; d < 3; ++d)
        EXPECT_EQ(s.pixel(10 + col * 3 + d, 10 + row * 3 + d), on ? 14 : 1) << row << "," << col;
    }
}

TEST(Screen, BarIsInclusiveAndThickLinesAreThreePixelsWide) {
  Screen s;
  s.set_fill(1, 14);
  s.bar(0, 0, 639, 80);
  EXPECT_EQ(s.pixel(639, 80), 14);
  EXPECT_EQ(s.pixel(0, 81), 0);
  s.bar(700, 479, 800, 500);  // off the screen: nothing, and nothing outside it
  s.bar(-20, -20, -1, -1);
  EXPECT_EQ(s.pixel(639, 479), 0);
  s.set_color(10);
  s.set_line(0, 0, 3);
  s.rectangle(320, 402, 400, 460);
  for (int y : {401, 402, 403}) EXPECT_EQ(s.pixel(360, y), 10) << y;
  EXPECT_EQ(s.pixel(360, 400), 0);
  EXPECT_EQ(s.pixel(360, 404), 0);
  for (int x : {319, 320, 321}) EXPECT_EQ(s.pixel(x, 430), 10) << x;
  s.set_line(0, 0, 1);
  s.line(0, 200, 16, 200);
  EXPECT_EQ(s.pixel(16, 200), 10);
  EXPECT_EQ(s.pixel(8, 199), 0);
}

TEST(Font, EveryCharacterButBlanksHasPixels) {
  const auto& font = font8x8();
  for (int c = 1; c < 256; ++c) {
    if (c == ' ' || c == 255) continue;  // space and the no-break space
    bool any = false;
    for (auto row : font[static_cast<std::size_t>(c)]) any = any || row != 0;
    EXPECT_TRUE(any) << "character " << c << " is blank";
  }
}

}  // namespace
}  // namespace heshbon::platform

namespace heshbon::platform {
namespace {

// A presenter that copies only what changed keeps an exact copy of the screen, and each
// drawing operation reports an area that covers what it drew and no more than its box.
TEST(ScreenChanges, ACopyKeptFromTheChangesStaysExact) {
  Screen screen;
  auto copy = std::make_unique<Pixels>();
  auto truth = std::make_unique<Pixels>();
  int wakes = 0;
  screen.on_change([&] { ++wakes; });
  EXPECT_EQ(screen.take_changes(*copy), (ScreenArea{0, 0, kScreenWidth, kScreenHeight}));
  EXPECT_TRUE(screen.take_changes(*copy).empty());

  std::vector<std::uint8_t> picture(image::size_for(64, 64));
  screen.set_fill(1, 14);
  screen.bar(600, 440, 700, 500);  // a picture straddling the edge
  screen.get_image(600, 440, 663, 503, picture);
  screen.take_changes(*copy);

  struct Step {
    const char* what;
    std::function<void()> draw;
    ScreenArea bound;  // the change lies inside this area
  };
  const Step steps[] = {
      {"bar", [&] { screen.bar(10, 20, 30, 40); }, {10, 20, 31, 41}},
      {"thick line",
       [&] {
         screen.set_line(0, 0, 3);
         screen.line(100, 100, 200, 150);
       },
       {99, 99, 202, 152}},
      {"text of size 5",
       [&] {
         screen.set_text_size(5);
         screen.out_text(300, 200, "12");
       },
       {300, 200, 380, 240}},
      {"picture off the left edge", [&] { screen.put_image(-20, 5, picture); }, {0, 5, 44, 69}},
      {"line off the screen", [&] { screen.line(-50, -50, -10, -10); }, {}},
  };
  std::mt19937 rng(7);
  for (const Step& s : steps) {
    wakes = 0;
    s.draw();
    screen.set_color(static_cast<int>(rng() % 15) + 1);
    const ScreenArea a = screen.take_changes(*copy);
    screen.snapshot(*truth);
    EXPECT_TRUE(*copy == *truth) << s.what;
    if (s.bound.empty()) {
      EXPECT_TRUE(a.empty()) << s.what;
      EXPECT_EQ(wakes, 0) << s.what;
    } else {
      EXPECT_GE(a.x0, s.bound.x0) << s.what;
      EXPECT_GE(a.y0, s.bound.y0) << s.what;
      EXPECT_LE(a.x1, s.bound.x1) << s.what;
      EXPECT_LE(a.y1, s.bound.y1) << s.what;
      EXPECT_EQ(wakes, 1) << s.what;
    }
  }
  // Several changes between two looks wake once and are taken together.
  wakes = 0;
  screen.bar(0, 0, 1, 1);
  screen.bar(638, 478, 639, 479);
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(screen.take_changes(*copy), (ScreenArea{0, 0, kScreenWidth, kScreenHeight}));
  screen.clear();
  screen.take_changes(*copy);
  screen.snapshot(*truth);
  EXPECT_TRUE(*copy == *truth);
}

}  // namespace
}  // namespace heshbon::platform
