// Where the sound card sits in the machine, if there is one.
#pragma once

#include <cstdint>

namespace heshbon::platform {

struct CardConfig {
  bool present = true;
  std::uint16_t port = 0x220;  // base I/O port
  std::uint8_t irq = 7;        // interrupt line; 0: the card raises none
  bool fm = true;              // an FM chip answers at port + 8
  // A card whose FM chip answers late: its timers raise no status flag until the
  // chip's timers have been started this many times (the n-th FM timer test is the
  // first to see the chip; 0 and 1 both mean the first).
  unsigned fm_answers_from_check = 1;
};

}  // namespace heshbon::platform
