#include "platform/timer.h"

namespace heshbon::platform {

void bios_user_tick() {}

void Timer::port_write(std::uint16_t port, std::uint8_t value, std::uint64_t now) {
  if (port == 0x43) {
    // Only channel 0 with the low byte first, then the high byte, is used.
    if ((value & 0xC0) == 0 && (value & 0x30) == 0x30) write_phase_ = 0;
    return;
  }
  if (port != 0x40) return;
  if (write_phase_ == 0) {
    low_ = value;
    write_phase_ = 1;
    return;
  }
  write_phase_ = 0;
  const std::uint32_t count = static_cast<std::uint32_t>(low_) | (static_cast<std::uint32_t>(value) << 8);
  divisor_ = count == 0 ? 65536 : count;
  // A new count starts a new period at once.
  next_tick_clock_ = samples_to_clocks(now) + divisor_;
  reprogrammed_ = true;
}

void Timer::fire() {
  ++bios_ticks_;
  if (bios_ticks_ >= 0x1800B0) bios_ticks_ = 0;  // midnight
  next_tick_clock_ += divisor_;
  if (user_tick_ != nullptr) user_tick_();
}

}  // namespace heshbon::platform
