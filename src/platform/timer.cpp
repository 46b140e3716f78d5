#include "platform/timer.h"

namespace heshbon::platform {

void bios_user_tick() {}

void Timer::port_write(std::uint16_t port, std::uint8_t value, std::uint64_t now) {
  std::lock_guard lock(mutex_);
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
  const std::uint32_t divisor = count == 0 ? 65536 : count;
  divisor_.store(divisor);
  // A new count starts a new period at once.
  next_tick_clock_ = samples_to_clocks(now) + divisor;
  reprogrammed_.store(true);
}

std::uint64_t Timer::next_tick_time() const {
  std::lock_guard lock(mutex_);
  return clocks_to_samples(next_tick_clock_);
}

InterruptHandler Timer::tick() {
  {
    std::lock_guard lock(mutex_);
    next_tick_clock_ += divisor_.load();
  }
  std::uint32_t ticks = bios_ticks_.load() + 1;
  if (ticks >= 0x1800B0) ticks = 0;  // midnight
  bios_ticks_.store(ticks);
  return user_tick_.load();
}

}  // namespace heshbon::platform
