// Where the sound card sits in the machine, if there is one.
#pragma once

#include <cstdint>

namespace heshbon::platform {

struct CardConfig {
  bool present = true;
  std::uint16_t port = 0x220;  // base I/O port
  std::uint8_t irq = 7;        // interrupt line; 0: the card raises none
  bool fm = true;              // an FM chip answers at port + 8
};

}  // namespace heshbon::platform
