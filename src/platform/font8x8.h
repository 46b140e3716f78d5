// The 8x8 bitmap font of the screen: all 256 characters of code page 862.
#pragma once

#include <array>
#include <cstdint>

namespace heshbon::platform {

// Row r of character c, top row first; bit 7 is the leftmost pixel.
const std::array<std::array<std::uint8_t, 8>, 256>& font8x8();

}  // namespace heshbon::platform
