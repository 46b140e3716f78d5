// Channel 0 of the interval timer and the BIOS timer interrupt behind it. Each timer
// interrupt counts one BIOS tick (the time of day is kept in these ticks) and then
// calls the user timer-tick vector (interrupt 1Ch). Time is kept exactly in the
// timer's own clock of 1193180 Hz and converted to machine time (audio samples).
//
// The program writes the ports from its thread while the interrupts run on the audio
// side: every member may be called from either.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/audio.h"
#include "platform/runtime_error.h"

namespace heshbon::platform {

// Machine time is counted in samples of the audio clock.
constexpr std::uint64_t ms_to_samples(std::uint64_t ms) { return ms * (kSampleRate / 1000); }
// Timer clocks elapsed by machine time t (rounded down).
constexpr std::uint64_t samples_to_clocks(std::uint64_t t) { return t * kTimerClock / kSampleRate; }
// The first machine time at which the timer has counted c clocks.
constexpr std::uint64_t clocks_to_samples(std::uint64_t c) { return (c * kSampleRate + kTimerClock - 1) / kTimerClock; }

// The handler the BIOS leaves in the user timer-tick vector: returns at once.
void bios_user_tick();

class Timer {
 public:
  // bios_ticks: the tick count since midnight at start.
  explicit Timer(std::uint32_t bios_ticks = 0) : bios_ticks_(bios_ticks) {}

  // Port writes: 43h (mode control) and 40h (channel 0 count, low byte then high byte).
  // now is the machine time at which the write takes effect.
  void port_write(std::uint16_t port, std::uint8_t value, std::uint64_t now);
  // The count in force; 65536 for a written 0.
  std::uint32_t divisor() const { return divisor_.load(); }
  // Counts the last write completed since the previous call (for the "timer" event).
  bool take_reprogrammed() { return reprogrammed_.exchange(false); }

  // Machine time of the next timer interrupt.
  std::uint64_t next_tick_time() const;
  // Counts the interrupt due at next_tick_time() (one BIOS tick) and returns the user
  // timer-tick vector, for the caller to run.
  InterruptHandler tick();
  // Runs the interrupt due at next_tick_time(): tick(), then the 1Ch vector.
  void fire() {
    if (InterruptHandler h = tick()) h();
  }

  InterruptHandler user_tick_vector() const { return user_tick_.load(); }
  void set_user_tick_vector(InterruptHandler h) { user_tick_.store(h); }

  std::uint32_t bios_ticks() const { return bios_ticks_.load(); }

 private:
  mutable std::mutex mutex_;  // the count and the write sequence
  std::atomic<std::uint32_t> divisor_{65536};
  std::uint64_t next_tick_clock_ = 65536;
  std::atomic<std::uint32_t> bios_ticks_;
  int write_phase_ = 0;  // 0: low byte next, 1: high byte next
  std::uint8_t low_ = 0;
  std::atomic<bool> reprogrammed_{false};
  std::atomic<InterruptHandler> user_tick_{bios_user_tick};
};

}  // namespace heshbon::platform
