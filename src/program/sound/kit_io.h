// The kit's own port routines, shared by its card, voice and FM parts.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace heshbon::kit {

// Resets the voice processor at a base port: true when it answered with 0AAh.
bool dsp_reset(std::uint16_t port);
// Writes a command or data byte to the voice processor (waiting, a bounded number of
// status reads, until it is ready).
void dsp_write(std::uint16_t port, std::uint8_t value);

// Writes an FM chip register at the chip's address port.
void fm_write(std::uint16_t fm_port, std::uint8_t reg, std::uint8_t value);
// Tells whether an FM chip answers at its address port, by running its timer 1 for
// 80 us: the wait is timed with timer 0, which is set to the standard rate for it
// and left there. The caller holds the FM guard.
bool fm_detect(std::uint16_t fm_port);

// The "FM busy" guard: only one FM service runs at a time; a call that finds another
// in progress (the timer interrupt arriving in the middle of one) gets no guard.
inline std::atomic<bool> g_fm_busy{false};
class FmGuard {
 public:
  FmGuard() : held_(!g_fm_busy.exchange(true, std::memory_order_acquire)) {}
  ~FmGuard() {
    if (held_) g_fm_busy.store(false, std::memory_order_release);
  }
  FmGuard(const FmGuard&) = delete;
  FmGuard& operator=(const FmGuard&) = delete;
  explicit operator bool() const { return held_; }

 private:
  bool held_;
};

// A port as the events show it: "220".
std::string port_text(std::uint16_t port);
// Emits a "card" event.
void card_event(std::string_view op, std::uint16_t port, int result);

// The FM functions' own start-up (built-in instruments, port 228h) and the voice
// driver's (not started).
void fm_startup();
void voice_driver_startup();

}  // namespace heshbon::kit
