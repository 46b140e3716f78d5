#include "host/realtime/real_time_port.h"

#include <algorithm>

namespace heshbon::host {

using platform::HostStop;
using platform::kSampleRate;

namespace {
constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
// How long a failed key test gives the processor away, unless at least that long has
// passed since the last one: a loop that only tests the keyboard does not spin, and one
// that sleeps between its tests (a glowing cursor) is not woken once more for each.
constexpr auto kKeyTestPause = std::chrono::milliseconds(1);
constexpr std::uint64_t kKeyTestPauseSamples = kSampleRate / 1000;

std::uint64_t samples_of(std::chrono::nanoseconds d) {
  if (d.count() <= 0) return 0;
  const auto ns = static_cast<std::uint64_t>(d.count());
  return ns / kNanosPerSecond * kSampleRate + ns % kNanosPerSecond * kSampleRate / kNanosPerSecond;
}

// Rounded up, so that samples_of(nanos_of(n)) == n.
std::chrono::nanoseconds nanos_of(std::uint64_t samples) {
  const std::uint64_t ns = samples / kSampleRate * kNanosPerSecond +
                           (samples % kSampleRate * kNanosPerSecond + kSampleRate - 1) / kSampleRate;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
}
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

RealTimePort::RealTimePort(std::FILE* console) : console_(console), start_(Clock::now()), buffer_time_(start_) {}

RealTimePort::~RealTimePort() { stop_clock(); }

void RealTimePort::use_audio_device(std::uint32_t buffer_samples) {
  const std::lock_guard lock(mutex_);
  device_buffer_ = std::max<std::uint32_t>(buffer_samples, 1);
  // Until the first callback, real time runs at most one buffer ahead of the start.
  buffer_first_ = 0;
  buffer_length_ = device_buffer_;
  buffer_time_ = start_;
  latency_ = std::min(2 * device_buffer_, kMaxLatency);
}

void RealTimePort::lose_audio_device() {
  {
    const std::lock_guard lock(mutex_);
    if (device_buffer_ == 0) return;
    const Clock::time_point at = Clock::now();
    wall_offset_ = static_cast<std::int64_t>(real_now_locked(at)) - static_cast<std::int64_t>(wall_samples(at));
    device_buffer_ = 0;
  }
  {
    const std::lock_guard lock(clock_mutex_);
    clock_steps_ = true;
  }
  wake_.notify_all();
  start_clock();
}

std::uint64_t RealTimePort::audio_latency() const { return latency_; }

void RealTimePort::attach(platform::Machine& machine) { machine_ = &machine; }

// ---- the audio side ----

void RealTimePort::render(std::span<std::int16_t> out) {
  const Clock::time_point at = Clock::now();
  if (machine_ == nullptr) {
    std::fill(out.begin(), out.end(), std::int16_t{0});
    return;
  }
  bool wake = false;
  {
    // Real time runs on from this buffer's first sample.
    const std::lock_guard lock(mutex_);
    buffer_first_ = machine_->audio_time();
    buffer_length_ = out.size();
    buffer_time_ = at;
    // A sleeper waits for a callback only when this one is late; others wake at their time.
    wake = sleeper_needs_buffer_;
  }
  if (wake) wake_.notify_all();
  machine_->render(out);
  output_.process(out);
}

void RealTimePort::start_clock() {
  if (clock_thread_.joinable() || machine_ == nullptr) return;
  {
    const std::lock_guard lock(clock_mutex_);
    clock_stop_ = false;
  }
  clock_thread_ = std::thread([this] { run_clock(); });
}

void RealTimePort::stop_clock() {
  if (!clock_thread_.joinable()) return;
  {
    const std::lock_guard lock(clock_mutex_);
    clock_stop_ = true;
  }
  clock_wake_.notify_all();
  clock_thread_.join();
}

void RealTimePort::run_clock() {
  std::unique_lock lock(clock_mutex_);
  while (!clock_stop_) {
    clock_poked_ = false;
    const bool small_steps = clock_steps_;
    lock.unlock();
    const std::uint64_t target = real_now();
    const std::uint64_t at = machine_->audio_time();
    if (target > at) machine_->advance(target - at);
    // The next thing due, however far: nothing on the audio side changes before it unless
    // the program's side says so (due_at). After a lost device the sound card is there, and
    // what the program reads of it moves on with the stream: then in small steps.
    const std::uint64_t due = machine_->next_due_time(small_steps ? kClockStep : kSampleRate);
    Clock::time_point until;
    {
      const std::lock_guard real_lock(mutex_);
      const std::int64_t wall = static_cast<std::int64_t>(due) - wall_offset_;
      until = wall_time_of(wall > 0 ? static_cast<std::uint64_t>(wall) : 0);
    }
    lock.lock();
    if (clock_poked_) continue;
    clock_due_ = due;
    clock_wake_.wait_until(lock, until, [this] { return clock_stop_ || clock_poked_; });
    clock_due_ = kNotSleeping;
  }
}

void RealTimePort::due_at(std::uint64_t t) {
  {
    const std::lock_guard lock(clock_mutex_);
    // A clock thread asleep until t or before finds it when it wakes; one asleep past t, or
    // awake (it may have looked already), is told to look again.
    if (t >= clock_due_) return;
    clock_poked_ = true;
  }
  clock_wake_.notify_all();
}

// ---- any thread ----

bool RealTimePort::type(const std::vector<std::uint8_t>& chars) {
  bool typed = false;
  {
    // Typing under the lock the waiter checks the keyboard under, so no wake-up is lost.
    const std::lock_guard lock(mutex_);
    typed = machine_->keyboard().type_raw(chars);
  }
  wake_.notify_all();
  return typed;
}

void RealTimePort::request_stop() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
}

bool RealTimePort::stop_requested() const {
  const std::lock_guard lock(mutex_);
  return stop_;
}

std::uint64_t RealTimePort::wall_samples(Clock::time_point at) const { return samples_of(at - start_); }

RealTimePort::Clock::time_point RealTimePort::wall_time_of(std::uint64_t t) const { return start_ + nanos_of(t); }

std::uint64_t RealTimePort::real_now_locked(Clock::time_point at) const {
  if (device_buffer_ == 0) {
    const std::int64_t t = static_cast<std::int64_t>(wall_samples(at)) + wall_offset_;
    return t > 0 ? static_cast<std::uint64_t>(t) : 0;
  }
  return buffer_first_ + std::min(samples_of(at - buffer_time_), buffer_length_);
}

RealTimePort::Clock::time_point RealTimePort::on_wake_grid(Clock::time_point at) const {
  if (wake_interval_.count() <= 0 || at <= start_) return at;
  const auto steps = (at - start_ + wake_interval_ - Clock::duration(1)) / wake_interval_;
  return start_ + steps * wake_interval_;
}

bool RealTimePort::wakes_on_grid_locked() const {
  return wake_interval_.count() > 0 && device_buffer_ != 0 &&
         latency_ >= 4 * samples_of(std::chrono::duration_cast<std::chrono::nanoseconds>(wake_interval_));
}

std::uint64_t RealTimePort::real_now() const {
  const std::lock_guard lock(mutex_);
  return real_now_locked(Clock::now());
}

void RealTimePort::emit(const platform::Event& event) {
  if (event.kind() != "console" || console_ == nullptr) return;
  const std::string& text = event.text();
  // Interrupt handlers write lines too: a line and its end go out together.
  const std::lock_guard lock(console_mutex_);
  std::fwrite(text.data(), 1, text.size(), console_);
  std::fputc('\n', console_);
  std::fflush(console_);
}

// ---- the program thread ----

void RealTimePort::throw_if_stopping() {
  if (stop_thrown_ || !stop_requested()) return;
  stop_thrown_ = true;
  throw HostStop{0, "the window was closed"};
}

// To real time, less lag: how much later than its time the program was woken on purpose.
void RealTimePort::catch_up(std::uint64_t lag) {
  const std::uint64_t real = real_now();
  t_prog_ = std::max(t_prog_, real - std::min(real, lag));
}

std::uint64_t RealTimePort::now() {
  // An interrupt handler asking for the time gets the sample it runs at.
  if (on_audio_side()) return machine_->time_now();
  const std::uint64_t real = real_now();
  if (t_prog_ + latency_ / 2 < real) t_prog_ = real;
  return t_prog_;
}

void RealTimePort::sleep_until(std::uint64_t t) {
  // Machine time stands still inside an interrupt handler: it cannot wait.
  if (on_audio_side()) return;
  bool told = false;  // before_wait called
  for (;;) {
    throw_if_stopping();
    std::unique_lock lock(mutex_);
    if (stop_pending_locked()) continue;
    const Clock::time_point at = Clock::now();
    if (real_now_locked(at) >= t) break;
    // When t comes: by the wall clock, or, with a device, as the stream runs on from the
    // last callback if the device takes its buffers in time. Real time stops at the end of
    // the last buffer until the next callback: one later than that is waited for, and wakes us.
    Clock::time_point due;
    if (device_buffer_ == 0) {
      const std::int64_t wall = static_cast<std::int64_t>(t) - wall_offset_;
      due = wall_time_of(wall > 0 ? static_cast<std::uint64_t>(wall) : 0);
    } else {
      due = buffer_time_ + nanos_of(t - buffer_first_);
    }
    const Clock::time_point until = wakes_on_grid_locked() ? on_wake_grid(due) : due;
    if (!told && before_wait) {
      // Outside the lock, which the audio side takes; then everything is looked at again.
      told = true;
      lock.unlock();
      before_wait(until > at ? until - at : Clock::duration::zero());
      continue;
    }
    grid_lag_ = samples_of(until - due);
    sleeper_needs_buffer_ = device_buffer_ != 0 && until <= at;
    if (sleeper_needs_buffer_) {
      wake_.wait(lock);
    } else {
      wake_.wait_until(lock, until);
    }
    sleeper_needs_buffer_ = false;
  }
  // Exactly t, however late the wake-up: the next stamp lies where the program asked.
  t_prog_ = std::max(t_prog_, t);
}

void RealTimePort::wait_for_key() {
  if (on_audio_side()) {
    // Interrupt handlers do not read keys; should one, it waits without a stop.
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return stop_ || machine_->keyboard().waiting(); });
    return;
  }
  bool told = false;  // before_wait called
  for (;;) {
    // Once the window is gone no key can come: every wait ends the program.
    if (stop_requested()) {
      stop_thrown_ = true;
      throw HostStop{0, "the window was closed"};
    }
    std::unique_lock lock(mutex_);
    if (machine_->keyboard().waiting()) break;
    if (!told && before_wait) {
      told = true;
      lock.unlock();
      before_wait(Clock::duration::max());
      continue;
    }
    wake_.wait(lock, [this] { return stop_ || machine_->keyboard().waiting(); });
  }
  // A key is a real-time event: the program runs on from the time it came.
  catch_up();
  grid_lag_ = 0;
}

void RealTimePort::key_test_failed() {
  if (on_audio_side()) return;
  throw_if_stopping();
  bool pause = false;
  {
    const std::lock_guard lock(mutex_);
    pause = real_now_locked(Clock::now()) < last_failed_key_test_ + kKeyTestPauseSamples;
  }
  if (pause && before_wait) before_wait(kKeyTestPause);
  {
    std::unique_lock lock(mutex_);
    if (pause)
      wake_.wait_for(lock, kKeyTestPause, [this] { return stop_pending_locked() || machine_->keyboard().waiting(); });
    last_failed_key_test_ = real_now_locked(Clock::now());
  }
  // Not counting the lateness of a wake-up on the grid: between sleeps on it the program's
  // clock keeps to the times it asked for.
  catch_up(grid_lag_);
  throw_if_stopping();
}

}  // namespace heshbon::host
