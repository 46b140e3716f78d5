// The clock of the real-time hosts (the window and the browser page), without threads:
// every call is given the real time it happens at, so the same code runs on a native
// steady clock, on the page's clock, and in tests with made-up times.
//
// Real time, in machine samples, is the audio stream's position where a stream plays:
// the first sample of the block rendered last plus the time since it was rendered, at
// most that block's length (the stream cannot be further than what was rendered). Where
// no stream plays (no device, a stream not started yet, one that stalled or was corked
// while the machine is silent), it is the wall clock, handed over from where the stream
// stood, so the program's time never waits for the sound server. The first block of a
// stream (again) hands real time back to the stream.
//
// The program's machine time is a logical clock of its own. A wait for a time ends when
// real time has reached it, and the clock then stands exactly at that time, so the stamps
// of SOUND and DELAY calls lie exactly as far apart in the stream as the program asked. A
// key is a real-time event: after a key wait or a failed key test the clock catches up
// with real time, and so it does whenever it has fallen further behind than the stamps'
// room ahead of the stream (a long computation), so that no stamp lands in the stream's past.
//
// Sleeps may end on a grid of the host's frames: several short delays that fall in one
// frame then end on one wake-up, the program's clock still standing exactly where each
// asked. A sleep ends late on the grid only by as much as the stamps' room allows.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/audio.h"

namespace heshbon::host {

// The BIOS tick count at a time of day given in seconds since midnight.
std::uint32_t bios_ticks_at(double seconds_since_midnight);
// The BIOS tick count for the local time of day now.
std::uint32_t bios_ticks_now();

class StreamClock {
 public:
  // Real time since the host's own origin.
  using Time = std::chrono::nanoseconds;

  // Samples in a span of real time (rounded down), and the span of so many samples
  // (rounded up, so that samples_of(duration_of(n)) == n).
  static std::uint64_t samples_of(Time d);
  static Time duration_of(std::uint64_t samples);

  // Stamps lie latency samples ahead of the program's clock; a stream renders blocks of
  // at most block samples at a time (wall time: 0), which the latency must exceed.
  StreamClock(std::uint64_t latency, std::uint64_t block);

  std::uint64_t latency() const { return latency_; }
  // The sleeps' grid (0, the default: none), from time 0.
  void set_grid(Time interval) { grid_ = interval; }
  Time grid() const { return grid_; }

  // ---- The stream ----

  bool streaming() const { return streaming_; }
  // A block of length samples from machine time first was rendered at `at`.
  void block_rendered(std::uint64_t first, std::uint64_t length, Time at);
  // The stream stops (lost, stalled, corked): the wall clock goes on from where it stood.
  void to_wall(Time at);
  // When the last block was rendered.
  Time last_block() const { return block_time_; }

  // ---- Real time ----

  std::uint64_t real_now(Time at) const;
  // The real time at which machine time t comes, if the stream (or the wall clock) runs
  // on as it does; for a time past the block rendered last, as if the next came in time.
  Time time_of(std::uint64_t t) const;
  // Whether real time stands at the end of the block rendered last and t lies beyond it:
  // only the next block moves it on.
  bool waits_for_block(std::uint64_t t, Time at) const;

  // ---- The program's clock ----

  // The program's time now, caught up with real time if it has fallen too far behind, and
  // never so far behind that a stamp would land before `rendered`, the end of what the
  // audio side has run (a stream's first blocks may run further ahead than one).
  std::uint64_t program_now(Time at, std::uint64_t rendered);
  // The program's time, as it stands.
  std::uint64_t program_time() const { return program_; }
  // When a sleep until t should end: when t comes, or on the grid's next point if that is
  // not too late; the lateness is kept for the next failed key test.
  Time sleep_end(std::uint64_t t);
  // A sleep until t ended: the clock stands at t, however late the wake-up.
  void slept_until(std::uint64_t t) { program_ = program_ > t ? program_ : t; }
  // A key came: the program runs on from real time.
  void key_came(Time at);
  // A key test found none: the program runs on from real time, less the lateness of the
  // last sleep on the grid (between sleeps on it the program keeps to the times it asked).
  void key_test_failed(Time at);

 private:
  // How far the program's clock may fall behind real time before it catches up: the
  // stamps' room ahead of what the audio side may have run (a stream renders up to a
  // block ahead of real time; the wall clock's machine is run up to real time only).
  std::uint64_t room() const;

  std::uint64_t latency_;
  std::uint64_t block_;
  Time grid_{0};
  bool streaming_ = false;
  std::int64_t wall_offset_ = 0;  // real time less the wall clock's samples, without a stream
  std::uint64_t block_first_ = 0;
  std::uint64_t block_length_ = 0;
  Time block_time_{0};
  std::uint64_t program_ = 0;
  std::uint64_t grid_lag_ = 0;  // how much later than its time the last sleep ended on the grid
};

}  // namespace heshbon::host
