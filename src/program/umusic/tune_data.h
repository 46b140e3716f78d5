// The title tune, a tune block for LOAD_TUNE.
#pragma once

#include <array>
#include <cstdint>

namespace heshbon {

extern const std::array<std::uint8_t, 385> TITLE_TUNE;

}  // namespace heshbon
