// The machine's host side in real time, for the window host: the program thread blocks
// here (sleeping on a condition variable, never spinning) while the window's thread
// types keys and, when the window closes, asks the program to stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/machine.h"

namespace heshbon::host {

// The BIOS tick count at a time of day given in seconds since midnight.
std::uint32_t bios_ticks_at(double seconds_since_midnight);
// The BIOS tick count for the local time of day now.
std::uint32_t bios_ticks_now();

class RealTimePort final : public platform::HostPort {
 public:
  using Clock = std::chrono::steady_clock;

  // Machine time 0 is the moment of construction. Console lines go to console.
  explicit RealTimePort(std::FILE* console = stdout);

  // The machine the program runs on; set before the program thread starts.
  void attach(platform::Machine& machine) { machine_ = &machine; }

  // ---- Any thread ----

  // Types one keystroke and wakes the program if it waits; false if the buffer was full.
  bool type(const std::vector<std::uint8_t>& chars);
  // Ends the program: its next blocking call throws HostStop with exit code 0.
  void request_stop();
  bool stop_requested() const;

  // ---- The program thread ----

  std::uint64_t now() override;
  void sleep_until(std::uint64_t t) override;
  void wait_for_key() override;
  void key_test_failed() override;
  void emit(const platform::Event& event) override;

 private:
  std::uint64_t clock_now() const;
  Clock::time_point time_point_of(std::uint64_t t) const;
  // Runs the timer interrupts due by machine time t. The program thread runs them from
  // its blocking calls and from now(); the audio callback takes this over once the
  // window host plays sound.
  void run_due_interrupts(std::uint64_t t);
  // Throws HostStop once, at the first blocking call after a stop was asked for.
  void throw_if_stopping();
  bool stop_pending_locked() const { return stop_ && !stop_thrown_; }

  std::FILE* console_;
  const Clock::time_point start_;
  platform::Machine* machine_ = nullptr;
  bool in_interrupt_ = false;  // program thread only
  bool stop_thrown_ = false;   // program thread only

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;  // guarded by mutex_
};

}  // namespace heshbon::host
