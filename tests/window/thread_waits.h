// The waits of a program that runs on a thread with no window, for the real-time port's
// tests: keys and a stop come from other threads, and a sleep waits on a condition
// variable that they, and the port's wake(), end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "host/realtime/real_time_port.h"

namespace heshbon::test {

class ThreadWaits final : public host::RealTimePort::Waits {
 public:
  using Time = host::RealTimePort::Time;

  // The port whose clock the sleeps' times are on; set before the program waits.
  const host::RealTimePort* port = nullptr;

  // From any thread: a keystroke, and the program's end.
  void type(std::vector<std::uint8_t> chars) {
    {
      const std::lock_guard lock(mutex_);
      input_.keys.push_back(std::move(chars));
    }
    wake();
  }
  void stop() {
    {
      const std::lock_guard lock(mutex_);
      input_.stop = true;
    }
    wake();
  }

  host::RealTimeLoop::Input take_events() override {
    const std::lock_guard lock(mutex_);
    host::RealTimeLoop::Input input = std::exchange(input_, {});
    input.stop = input.stop || stopped_;
    stopped_ = input.stop;
    return input;
  }
  Time show(Time, Time) override { return Time::max(); }
  void sleep(Time until) override {
    std::unique_lock lock(mutex_);
    const auto pending = [this] { return woken_ || !input_.keys.empty() || input_.stop; };
    if (until >= std::chrono::hours(24 * 365) || port == nullptr) {
      wake_.wait(lock, pending);
    } else {
      wake_.wait_for(lock, until - port->time_now(), pending);
    }
    woken_ = false;
  }
  void wake() override {
    {
      const std::lock_guard lock(mutex_);
      woken_ = true;
    }
    wake_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  host::RealTimeLoop::Input input_;
  bool stopped_ = false;
  bool woken_ = false;
};

}  // namespace heshbon::test
