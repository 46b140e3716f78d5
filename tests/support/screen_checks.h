// Checks of what the machine's screen shows, for tests that look at the pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "platform/screen.h"

namespace heshbon::test {

// The bound machine's screen now.
platform::Pixels snapshot();
inline std::uint8_t at(const platform::Pixels& p, int x, int y) {
  return p[static_cast<std::size_t>(y) * platform::kScreenWidth + static_cast<std::size_t>(x)];
}

// Whether the screen shows `text` at (x, y) in text size `size`: every glyph pixel in
// `colour` and, when `alone`, no other pixel of the text's cells in that colour.
::testing::AssertionResult shows_text(int x, int y, int size, std::string_view text, int colour, bool alone = true);
// Every pixel of the rectangle (corners included) in one colour.
::testing::AssertionResult all_colour(int x1, int y1, int x2, int y2, int colour);
// No pixel of the rectangle in the colour.
::testing::AssertionResult none_colour(int x1, int y1, int x2, int y2, int colour);

}  // namespace heshbon::test
