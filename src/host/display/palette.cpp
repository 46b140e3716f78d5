/*
 * Copies the VGA palette once, on first use, with each entry's top byte cleared, and shares that
 * table.
 */
#include "host/display/palette.h"

#include "platform/screen.h"

namespace heshbon::host {

const Colours& xrgb_colours() {
  static const Colours colours = [] {
    Colours c{};
    const auto& palette = platform::vga_palette();
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = palette[i] & 0xFFFFFF;
    return c;
  }();
  return colours;
}

}  // namespace heshbon::host
