/*
 * Hands out one constexpr table with static lifetime, so the returned reference stays valid.
 */
#include "platform/font8x8.h"

namespace heshbon::platform {

const std::array<std::array<std::uint8_t, 8>, 256>& font8x8() {
  static constexpr std::array<std::array<std::uint8_t, 8>, 256> kFont = {{
#include "platform/font8x8.inc"
  }};
  return kFont;
}

}  // namespace heshbon::platform
