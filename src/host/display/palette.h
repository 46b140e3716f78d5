// The screen's 16 colours as pixels, in one table for every host that draws them: the
// window (X11 image, SDL's surface), the browser page and the PNG writer.
#pragma once

#include <array>
#include <cstdint>

namespace heshbon::host {

using Colours = std::array<std::uint32_t, 16>;

// Colour index to 0x00RRGGBB.
const Colours& xrgb_colours();

}  // namespace heshbon::host
