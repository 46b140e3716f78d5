/*
 * Converts between host time and machine samples and runs two clocks: real time, read from the
 * last rendered block or from the wall clock plus an offset, and the program's own time in
 * program_. block_rendered and to_wall switch the source that real_now and time_of read.
 * program_now, key_came and key_test_failed move program_ towards real time and do not move it
 * back. sleep_end picks a wake-up time and leaves its lateness in grid_lag_ for the next
 * key_test_failed.
 */
#include "host/realtime/stream_clock.h"

#include <algorithm>
#include <ctime>

namespace heshbon::host {

using platform::kSampleRate;

namespace {
constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
// What a wake-up may come later than planned without a stamp landing late.
constexpr std::uint64_t kJitterSamples = kSampleRate / 1000;
}  // namespace

std::uint32_t bios_ticks_at(double seconds_since_midnight) {
  // The BIOS counts 1193180/65536 (about 18.2) ticks a second from midnight.
  const double ticks = std::max(0.0, seconds_since_midnight) * platform::kTimerClock / 65536.0;
  return static_cast<std::uint32_t>(ticks);
}

std::uint32_t bios_ticks_now() {
  using namespace std::chrono;
  const auto wall = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(wall);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  const double fraction =
      static_cast<double>(duration_cast<microseconds>(wall - system_clock::from_time_t(seconds)).count()) / 1e6;
  return bios_ticks_at(local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                       std::clamp(fraction, 0.0, 0.999999));
}

std::uint64_t StreamClock::samples_of(Time d) {
  if (d.count() <= 0) return 0;
  const auto ns = static_cast<std::uint64_t>(d.count());
  return ns / kNanosPerSecond * kSampleRate + ns % kNanosPerSecond * kSampleRate / kNanosPerSecond;
}

StreamClock::Time StreamClock::duration_of(std::uint64_t samples) {
  // At 48000 samples a second, for example, one sample is 20833.3 ns and becomes 20834; 20833
  // would convert back to 0 samples.
  const std::uint64_t ns = samples / kSampleRate * kNanosPerSecond +
                           (samples % kSampleRate * kNanosPerSecond + kSampleRate - 1) / kSampleRate;
  return Time(static_cast<std::int64_t>(ns));
}

// latency_ is declared before block_ and so is set first, which block_ relies on. A latency of 1
// with a block of 5 becomes 2 and 1, so room() stays above zero.
StreamClock::StreamClock(std::uint64_t latency, std::uint64_t block)
    : latency_(std::max<std::uint64_t>(latency, 2)), block_(std::min(block, latency_ / 2)) {}

std::uint64_t StreamClock::room() const {
  if (streaming_) return latency_ - block_;
  return latency_ > 2 * kJitterSamples ? latency_ - kJitterSamples : latency_ / 2;
}

void StreamClock::block_rendered(std::uint64_t first, std::uint64_t length, Time at) {
  streaming_ = true;
  block_first_ = first;
  block_length_ = length;
  block_time_ = at;
}

void StreamClock::to_wall(Time at) {
  if (!streaming_) return;
  // real_now must be read while streaming_ still holds. With the stream at 5000 and the wall at
  // 7000 samples the offset is -2000, so time runs on from 5000 without a jump.
  wall_offset_ = static_cast<std::int64_t>(real_now(at)) - static_cast<std::int64_t>(samples_of(at));
  streaming_ = false;
}

std::uint64_t StreamClock::real_now(Time at) const {
  if (streaming_) return block_first_ + std::min(samples_of(at - block_time_), block_length_);
  const std::int64_t t = static_cast<std::int64_t>(samples_of(at)) + wall_offset_;
  return t > 0 ? static_cast<std::uint64_t>(t) : 0;
}

StreamClock::Time StreamClock::time_of(std::uint64_t t) const {
  if (streaming_) return block_time_ + duration_of(t > block_first_ ? t - block_first_ : 0);
  const std::int64_t wall = static_cast<std::int64_t>(t) - wall_offset_;
  return duration_of(wall > 0 ? static_cast<std::uint64_t>(wall) : 0);
}

bool StreamClock::waits_for_block(std::uint64_t t, Time at) const {
  return streaming_ && t > block_first_ + block_length_ && samples_of(at - block_time_) >= block_length_;
}

std::uint64_t StreamClock::program_now(Time at, std::uint64_t rendered) {
  const std::uint64_t real = real_now(at);
  // With latency 1000 and block 400 a stream's room is 600: a clock at 100 stays while real time
  // is at most 700 and jumps to it from 701.
  if (program_ + room() < real) program_ = real;
  if (program_ + latency_ < rendered) program_ = rendered - latency_;
  return program_;
}

StreamClock::Time StreamClock::sleep_end(std::uint64_t t) {
  const Time due = time_of(t);
  grid_lag_ = 0;
  if (grid_.count() <= 0 || due.count() <= 0) return due;
  // Rounds up to the grid: 33 ms on a 16 ms grid ends at 48 ms, while a due time already on the
  // grid stays.
  const Time on_grid = (due + grid_ - Time(1)) / grid_ * grid_;
  const std::uint64_t lag = samples_of(on_grid - due);
  // Streaming, a wake-up may also wait for the stream's next block: half the room. On the
  // wall clock, all of it but the wake-up's own lateness.
  const std::uint64_t allowed =
      streaming_ ? room() / 2 : (room() > 2 * kJitterSamples ? room() - 2 * kJitterSamples : 0);
  if (lag > allowed) return due;
  grid_lag_ = lag;
  return on_grid;
}

void StreamClock::key_came(Time at) {
  program_ = std::max(program_, real_now(at));
  grid_lag_ = 0;
}

void StreamClock::key_test_failed(Time at) {
  const std::uint64_t real = real_now(at);
  // min keeps the unsigned subtraction from wrapping below zero.
  program_ = std::max(program_, real - std::min(real, grid_lag_));
}

}  // namespace heshbon::host
