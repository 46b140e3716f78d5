/*
 * Compares the bound machine's screen with what a test expects. Each check takes one snapshot,
 * scans it row by row and stops at the first mismatch, naming its position in the gtest failure.
 */
#include "support/screen_checks.h"

#include <algorithm>
#include <memory>

#include "platform/machine.h"

namespace heshbon::test {

platform::Pixels snapshot() {
  platform::Pixels p;
  platform::machine().screen().snapshot(p);
  return p;
}

::testing::AssertionResult shows_text(int x, int y, int size, std::string_view text, int colour, bool alone) {
  // The same text drawn on a fresh screen serves as the glyph mask: its nonzero pixels are the
  // strokes.
  auto reference = std::make_unique<platform::Screen>();
  reference->set_text_size(size);
  reference->out_text(x, y, text);
  platform::Pixels ref;
  reference->snapshot(ref);
  const auto got = snapshot();
  // Each character fills a cell 8 * size pixels square, so three characters at size 2 from x = 100
  // cover 100 to 147. Cells past the right or bottom edge are cut off; x and y must not be
  // negative.
  const int x_end = std::min(platform::kScreenWidth, x + 8 * size * static_cast<int>(text.size()));
  const int y_end = std::min(platform::kScreenHeight, y + 8 * size);
  for (int yy = y; yy < y_end; ++yy)
    for (int xx = x; xx < x_end; ++xx) {
      const bool glyph = at(ref, xx, yy) != 0;
      const int c = at(got, xx, yy);
      if (glyph && c != colour)
        return ::testing::AssertionFailure() << "glyph pixel (" << xx << ", " << yy << ") is colour " << c;
      if (!glyph && alone && c == colour)
        return ::testing::AssertionFailure() << "pixel (" << xx << ", " << yy << ") outside the glyphs is colour " << c;
    }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult all_colour(int x1, int y1, int x2, int y2, int colour) {
  // Nothing is clipped here, so the corners must lie on the screen. The message widens the colour
  // to int because a uint8_t would print as a character.
  const auto got = snapshot();
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x)
      if (at(got, x, y) != colour)
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is colour " << int{at(got, x, y)};
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult none_colour(int x1, int y1, int x2, int y2, int colour) {
  // A rectangle with x1 > x2 or y1 > y2 holds no pixels and passes.
  const auto got = snapshot();
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x)
      if (at(got, x, y) == colour)
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is colour " << colour;
  return ::testing::AssertionSuccess();
}

}  // namespace heshbon::test
