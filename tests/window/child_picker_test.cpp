// The order in which the choice of child draws a name's characters, left to right.
#include "host/sdl/child_picker.h"

#include <gtest/gtest.h>

namespace heshbon::host {
namespace {

TEST(VisualOrder, HebrewRunsRightToLeftAndTheRestKeepsItsOrder) {
  const struct {
    const char* logical;
    const char* shown;
  } cases[] = {
      {"Yoav", "Yoav"},
      {"", ""},
      // Dana: dalet nun he, drawn he nun dalet.
      {"\u05D3\u05E0\u05D4", "\u05D4\u05E0\u05D3"},
      // A Latin surname after a Hebrew name: the blank between the two Latin words is theirs.
      {"\u05D3\u05E0\u05D4 Levi Cohen", "Levi Cohen \u05D4\u05E0\u05D3"},
      // A number in brackets: the brackets mirrored, the digits in their order.
      {"\u05D3\u05E0\u05D4 (12)", "(12) \u05D4\u05E0\u05D3"},
      // Hebrew inside a Latin line is still drawn right to left.
      {"Dana \u05D3\u05E0\u05D4!", "Dana \u05D4\u05E0\u05D3!"},
      {"\u05D0\u05D5\u05E8\u05D7 \u00B7 guest", "guest \u00B7 \u05D7\u05E8\u05D5\u05D0"},
  };
  for (const auto& c : cases) EXPECT_EQ(visual_order(c.logical), c.shown) << c.logical;
}

}  // namespace
}  // namespace heshbon::host
