// The machine's host side in real time, for the window host.
//
// Three threads meet here. The program thread blocks in the HostPort calls (sleeping on
// a condition variable, never spinning). The audio side runs the machine's sound and
// interrupts: either the audio device's callback, through render(), or, without a
// device, a clock thread of the port's own that advances the machine with the wall
// clock (start_clock). The window's thread types keys and, when the window closes,
// asks the program to stop.
//
// The program's machine time is a logical clock of the program thread. A wait for a
// time ends when real time has reached it, and the clock then stands exactly at that
// time, so the stamps of SOUND and DELAY calls lie exactly as far apart in the stream as
// the program asked. Real time is the audio stream's position: with a device, the first
// sample of the buffer the callback last rendered plus the time since that callback (at
// most that buffer's length); without one, the wall clock. A key is a real-time event:
// after a key wait or a failed key test the clock catches up with real time, and so it
// does whenever it has fallen behind by more than half the latency (a long computation),
// so that stamps never land in the stream's past.
//
// A host that shows the screen a frame at a time can let the program's sleeps end on a
// grid of its frames (set_wake_interval): several short delays that fall in one frame then
// end on one wake-up, the machine's clock still standing exactly where each asked, and the
// screen shown at each frame the same. The grid is used only where the latency leaves room
// for waking that much later (an audio device's buffers), so no stamp comes late.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/output_stage.h"

namespace heshbon::host {

// The BIOS tick count at a time of day given in seconds since midnight.
std::uint32_t bios_ticks_at(double seconds_since_midnight);
// The BIOS tick count for the local time of day now.
std::uint32_t bios_ticks_now();

class RealTimePort final : public platform::HostPort {
 public:
  using Clock = std::chrono::steady_clock;

  // Without an audio device the clock thread advances the machine to the next thing due
  // (Machine::next_due_time), after a lost device in steps of at most this many samples.
  static constexpr std::uint64_t kClockStep = platform::kSampleRate / 250;  // 4 ms
  // The latency never reaches 100 ms: the card's interrupt scan waits a quarter of a second.
  static constexpr std::uint64_t kMaxLatency = platform::kSampleRate / 10 - 1;

  // Machine time 0 is the moment of construction. Console lines go to console.
  explicit RealTimePort(std::FILE* console = stdout);
  // Stops the clock thread if it still runs.
  ~RealTimePort() override;
  RealTimePort(const RealTimePort&) = delete;
  RealTimePort& operator=(const RealTimePort&) = delete;

  // An audio device with buffers of this many samples drives the machine (through
  // render); without this call the wall clock does. Called before attach.
  void use_audio_device(std::uint32_t buffer_samples);
  // The device is gone (its callback no longer comes): the wall clock takes over from
  // where the stream stood, and the clock thread starts.
  void lose_audio_device();
  // The MachineConfig::audio_latency that suits the clock: twice the device's buffer, or
  // twice the clock thread's step.
  std::uint64_t audio_latency() const;

  // The machine the program runs on; set before the program thread starts, before the
  // device plays and before start_clock.
  void attach(platform::Machine& machine);
  // The output's volume, 0 to 100 (default 100); set before the device plays.
  void set_volume(int volume) { output_ = platform::OutputStage(volume); }
  // The program's sleeps end on a grid of this interval from the port's start, where the
  // latency is at least four intervals (0, the default: they end when their time comes).
  // Set before the program starts.
  void set_wake_interval(Clock::duration interval) { wake_interval_ = interval; }

  // ---- The audio side ----

  // The device's callback: renders the next buffer and moves real time on with it.
  void render(std::span<std::int16_t> out);
  // Without a device: starts the clock thread, which runs the machine's interrupts at
  // their times (the sound it would make goes nowhere).
  void start_clock();
  // Stops the clock thread; call it before the machine is destroyed.
  void stop_clock();

  // ---- Any thread ----

  // Types one keystroke and wakes the program if it waits; false if the buffer was full.
  bool type(const std::vector<std::uint8_t>& chars);
  // Ends the program: its next blocking call throws HostStop with exit code 0.
  void request_stop();
  bool stop_requested() const;
  // The audio stream's position now, in samples.
  std::uint64_t real_now() const;
  // Console lines (events of kind "console") go out whole, from whichever thread.
  void emit(const platform::Event& event) override;
  // The program's judged answers go to on_answer (set before the program starts), if set.
  void answer(const AnswerReport& answer) override {
    if (on_answer) on_answer(answer);
  }
  std::function<void(const AnswerReport&)> on_answer;
  // Called on the program thread just before it blocks (a sleep, a key wait, a failed key
  // test's pause), with how long it expects to (Clock::duration::max() for a key wait),
  // and without the port's locks: a host that shows what the program drew at that moment
  // needs no wake-up of its own for it. Set before the program starts.
  std::function<void(Clock::duration)> before_wait;

  // ---- The program thread ----

  std::uint64_t now() override;
  void sleep_until(std::uint64_t t) override;
  void wait_for_key() override;
  void key_test_failed() override;
  // Wakes the clock thread if it sleeps past t.
  void due_at(std::uint64_t t) override;

 private:
  std::uint64_t wall_samples(Clock::time_point at) const;
  Clock::time_point wall_time_of(std::uint64_t t) const;
  std::uint64_t real_now_locked(Clock::time_point at) const;
  void catch_up(std::uint64_t lag = 0);
  bool wakes_on_grid_locked() const;
  // The first point of the wake grid at or after at (at itself without a grid).
  Clock::time_point on_wake_grid(Clock::time_point at) const;
  void run_clock();
  // Throws HostStop once, at the first blocking call after a stop was asked for.
  void throw_if_stopping();
  bool stop_pending_locked() const { return stop_ && !stop_thrown_; }
  bool on_audio_side() const { return machine_ != nullptr && machine_->on_audio_side(); }

  std::FILE* console_;
  const Clock::time_point start_;
  platform::Machine* machine_ = nullptr;
  platform::OutputStage output_;     // the audio side's
  std::uint64_t device_buffer_ = 0;  // guarded by mutex_ once the program runs; 0: no device
  std::uint64_t latency_ = 2 * kClockStep;
  Clock::duration wake_interval_{0};
  std::uint64_t t_prog_ = 0;  // program thread only
  bool stop_thrown_ = false;  // program thread only
  // Program thread only: how much later than its time the last sleep ended on the grid,
  // and real time at the last failed key test.
  std::uint64_t grid_lag_ = 0;
  std::uint64_t last_failed_key_test_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;                // guarded by mutex_
  std::int64_t wall_offset_ = 0;     // guarded by mutex_: the wall clock's samples to real time
  std::uint64_t buffer_first_ = 0;   // guarded by mutex_: the last callback's first sample,
  std::uint64_t buffer_length_ = 0;  // its length,
  Clock::time_point buffer_time_;    // and when it came
  static constexpr std::uint64_t kNotSleeping = ~std::uint64_t{0};
  bool sleeper_needs_buffer_ = false;  // guarded by mutex_: sleep_until waits for the next callback

  std::mutex console_mutex_;

  std::mutex clock_mutex_;
  std::condition_variable clock_wake_;
  bool clock_stop_ = false;                 // guarded by clock_mutex_
  bool clock_poked_ = false;                // guarded by clock_mutex_: something falls due before clock_due_
  bool clock_steps_ = false;                // guarded by clock_mutex_: small steps (after a lost device)
  std::uint64_t clock_due_ = kNotSleeping;  // guarded by clock_mutex_: the time the clock thread sleeps until
  std::thread clock_thread_;
};

}  // namespace heshbon::host
