#include "host/sdl/real_time_port.h"

#include <algorithm>

namespace heshbon::host {

using platform::HostStop;
using platform::kSampleRate;

namespace {
constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
// How long a failed key test gives the processor away.
constexpr auto kKeyTestPause = std::chrono::milliseconds(1);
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

RealTimePort::RealTimePort(std::FILE* console) : console_(console), start_(Clock::now()) {}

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

std::uint64_t RealTimePort::clock_now() const {
  const auto ns =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count());
  return ns / kNanosPerSecond * kSampleRate + ns % kNanosPerSecond * kSampleRate / kNanosPerSecond;
}

RealTimePort::Clock::time_point RealTimePort::time_point_of(std::uint64_t t) const {
  // Rounded up, so a wake-up at the returned time finds machine time at t.
  const std::uint64_t ns =
      t / kSampleRate * kNanosPerSecond + (t % kSampleRate * kNanosPerSecond + kSampleRate - 1) / kSampleRate;
  return start_ + std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
}

void RealTimePort::run_due_interrupts(std::uint64_t t) {
  // An interrupt handler that asks for the time must not run the next interrupt inside itself.
  if (in_interrupt_) return;
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(in_interrupt_);
  while (machine_->next_interrupt_time() <= t) machine_->fire_next_interrupt();
}

void RealTimePort::throw_if_stopping() {
  if (stop_thrown_ || !stop_requested()) return;
  stop_thrown_ = true;
  throw HostStop{0, "the window was closed"};
}

std::uint64_t RealTimePort::now() {
  const std::uint64_t t = clock_now();
  run_due_interrupts(t);
  return t;
}

void RealTimePort::sleep_until(std::uint64_t t) {
  for (;;) {
    throw_if_stopping();
    if (now() >= t) return;
    // Wake for the next interrupt on the way (not when sleeping inside one: it cannot run).
    const std::uint64_t wake = in_interrupt_ ? t : std::min(t, machine_->next_interrupt_time());
    std::unique_lock lock(mutex_);
    wake_.wait_until(lock, time_point_of(wake), [this] { return stop_pending_locked(); });
  }
}

void RealTimePort::wait_for_key() {
  for (;;) {
    // Once the window is gone no key can come: every wait ends the program.
    if (stop_requested()) {
      stop_thrown_ = true;
      throw HostStop{0, "the window was closed"};
    }
    now();
    if (machine_->keyboard().waiting()) return;
    const auto until = time_point_of(machine_->next_interrupt_time());
    std::unique_lock lock(mutex_);
    wake_.wait_until(lock, until, [this] { return stop_ || machine_->keyboard().waiting(); });
  }
}

void RealTimePort::key_test_failed() {
  throw_if_stopping();
  {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, kKeyTestPause, [this] { return stop_pending_locked() || machine_->keyboard().waiting(); });
  }
  now();
  throw_if_stopping();
}

void RealTimePort::emit(const platform::Event& event) {
  if (event.kind() != "console" || console_ == nullptr) return;
  const std::string& text = event.text();
  std::fwrite(text.data(), 1, text.size(), console_);
  std::fputc('\n', console_);
  std::fflush(console_);
}

}  // namespace heshbon::host
