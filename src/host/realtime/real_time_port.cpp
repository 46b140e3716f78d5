#include "host/realtime/real_time_port.h"

#include <algorithm>
#include <memory>

namespace heshbon::host {

using platform::HostStop;
using platform::kSampleRate;

namespace {
// How long a failed key test gives the processor away, unless at least that long has
// passed since the last one: a loop that only tests the keyboard does not spin, and one
// that sleeps between its tests (a glowing cursor) is not woken once more for each.
constexpr auto kKeyTestPause = std::chrono::milliseconds(1);
constexpr std::uint64_t kKeyTestPauseSamples = kSampleRate / 1000;
// The wall clock runs the machine to the next thing due, at most this far ahead.
constexpr std::uint64_t kWallLookAhead = kSampleRate;
}  // namespace

// The port's own waits, for a program that runs on a thread with no window: a condition
// variable that type() and request_stop() from other threads wake.
class RealTimePort::OwnWaits final : public RealTimePort::Waits {
 public:
  explicit OwnWaits(Clock::time_point start) : start_(start) {}
  void take_events() override {}
  Time show(Time, Time) override { return Time::max(); }
  void sleep(Time until) override {
    std::unique_lock lock(mutex_);
    if (until >= std::chrono::hours(24 * 365)) {
      wake_.wait(lock, [this] { return woken_; });
    } else {
      wake_.wait_until(lock, start_ + until, [this] { return woken_; });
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
  const Clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
};

RealTimePort::RealTimePort(std::FILE* console, Waits* waits)
    : console_(console),
      start_(Clock::now()),
      own_waits_(waits == nullptr ? std::make_unique<OwnWaits>(start_) : nullptr),
      waits_(waits != nullptr ? waits : own_waits_.get()) {}

RealTimePort::~RealTimePort() = default;

void RealTimePort::use_audio_device(std::uint32_t block_samples, Stream* stream) {
  const std::uint64_t block = std::clamp<std::uint64_t>(block_samples, 1, kMaxLatency / 2);
  const std::lock_guard lock(mutex_);
  has_stream_ = true;
  stream_ = stream;
  paused_ = false;
  resume_wanted_ = false;
  // Back after a loss: the clock and the machine's latency stay as they are.
  if (machine_ != nullptr) return;
  StreamClock clock(std::max(2 * block, kLeastLatency), block);
  clock.set_grid(frame_);
  clock_ = clock;
}

void RealTimePort::set_wake_interval(Clock::duration interval) {
  const std::lock_guard lock(mutex_);
  frame_ = interval;
  clock_.set_grid(std::chrono::duration_cast<Time>(interval));
}

void RealTimePort::lose_audio_device() {
  const Time at = time_now();
  const std::lock_guard render_lock(render_mutex_);
  const std::lock_guard lock(mutex_);
  clock_.to_wall(at);
  has_stream_ = false;
  paused_ = false;
  stream_ = nullptr;
}

void RealTimePort::attach(platform::Machine& machine) { machine_ = &machine; }

void RealTimePort::detach() {
  const std::lock_guard render_lock(render_mutex_);
  const std::lock_guard lock(mutex_);
  detached_ = true;
}

// ---- the audio output's thread ----

void RealTimePort::render(std::span<std::int16_t> out) {
  const Time at = time_now();
  const std::lock_guard render_lock(render_mutex_);
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    if (machine_ == nullptr || detached_ || paused_ || !has_stream_) {
      std::fill(out.begin(), out.end(), std::int16_t{0});
      return;
    }
    // Real time runs on from this block's first sample.
    clock_.block_rendered(machine_->audio_time(), out.size(), at);
    wake = sleeper_needs_block_;
    sleeper_needs_block_ = false;
  }
  if (wake) waits_->wake();
  machine_->render(out);
  output_.process(out);
  const bool silent = machine_->silent();
  const std::lock_guard lock(mutex_);
  note_silence_locked(silent, at);
}

void RealTimePort::note_silence_locked(bool silent, Time at) {
  if (!silent) {
    silent_since_ = Time::max();
  } else if (silent_since_ == Time::max()) {
    silent_since_ = at;
  }
}

// ---- any thread ----

bool RealTimePort::type(const std::vector<std::uint8_t>& chars) {
  const bool typed = machine_->keyboard().type_raw(chars);
  waits_->wake();
  return typed;
}

void RealTimePort::request_stop() {
  stop_.store(true);
  waits_->wake();
}

std::uint64_t RealTimePort::real_now() const {
  const Time at = time_now();
  const std::lock_guard lock(mutex_);
  return clock_.real_now(at);
}

bool RealTimePort::paused() const {
  const std::lock_guard lock(mutex_);
  return paused_;
}

void RealTimePort::emit(const platform::Event& event) {
  if (!event.is(platform::EventKind::kConsole) || console_ == nullptr) return;
  const std::string& text = event.text();
  // Interrupt handlers write lines too: a line and its end go out together.
  const std::lock_guard lock(console_mutex_);
  std::fwrite(text.data(), 1, text.size(), console_);
  std::fputc('\n', console_);
  std::fflush(console_);
}

// ---- the program's thread ----

void RealTimePort::service(Time at) {
  waits_->take_events();
  bool pause = false;
  bool resume = false;
  {
    const std::lock_guard lock(mutex_);
    if (resume_wanted_ && paused_ && stream_ != nullptr) {
      paused_ = false;
      resume = true;
      silent_since_ = Time::max();
    }
    resume_wanted_ = false;
    if (clock_.streaming() && !paused_ && at - clock_.last_block() > kStall) clock_.to_wall(at);
    if (clock_.streaming() && stream_ != nullptr && !paused_ && silent_since_ != Time::max() &&
        at - silent_since_ >= kPauseAfter) {
      // Silent for a while: the stream pauses, and the wall clock goes on from where it stood.
      paused_ = true;
      pause = true;
      clock_.to_wall(at);
    }
  }
  // Outside the port's locks: the output's thread renders under the output's own lock.
  // The wall clock drives the machine until a resumed stream's first block comes.
  if (pause) stream_->pause();
  if (resume) stream_->resume();
  resume = false;
  {
    const std::lock_guard render_lock(render_mutex_);
    std::uint64_t target = 0;
    {
      const std::lock_guard lock(mutex_);
      if (clock_.streaming() || machine_ == nullptr || detached_) return;
      target = clock_.real_now(at);
    }
    // No stream runs the audio side: the program's thread runs it up to real time.
    const std::uint64_t from = machine_->audio_time();
    if (target > from) machine_->advance(target - from);
    const bool silent = machine_->silent();
    const std::lock_guard lock(mutex_);
    note_silence_locked(silent, at);
    // A sound started on the audio side (an interrupt's): the stream plays again.
    resume = !silent && paused_ && stream_ != nullptr;
    if (resume) paused_ = false;
  }
  // Outside the locks, as pause() above.
  if (resume) stream_->resume();
}

RealTimePort::Time RealTimePort::next_service(Time at) {
  {
    // While a stream plays, what is due lies in the port's own state: the output's thread
    // may go on rendering meanwhile, and this wait does not wait for its block.
    const std::lock_guard lock(mutex_);
    if (machine_ == nullptr || detached_) return Time::max();
    if (clock_.streaming()) return next_streaming_service_locked(at);
  }
  // No stream: the machine's audio side is read, which a stream that starts now would
  // render; the render lock keeps it still meanwhile.
  const std::lock_guard render_lock(render_mutex_);
  const std::lock_guard lock(mutex_);
  if (machine_ == nullptr || detached_) return Time::max();
  if (clock_.streaming()) return next_streaming_service_locked(at);
  // A silent machine has nothing due but the BIOS's own timer ticks, which only count
  // the time of day: the next wait runs them up to real time before the program reads it.
  if (silent_since_ != Time::max()) return Time::max();
  // The next thing due on the audio side: nothing there changes before it unless the
  // program says so, and the program is this thread.
  return clock_.time_of(machine_->next_due_time(kWallLookAhead));
}

RealTimePort::Time RealTimePort::next_streaming_service_locked(Time at) const {
  if (paused_) return Time::max();
  Time next = clock_.last_block() + kStall + Time(1);
  if (stream_ != nullptr && silent_since_ != Time::max()) next = std::min(next, silent_since_ + kPauseAfter);
  return std::max(next, at);
}

void RealTimePort::wait(Time at, Time until) {
  const Time frame = waits_->show(at, until);
  waits_->sleep(std::min(until, frame));
}

void RealTimePort::throw_if_stopping() {
  if (stop_thrown_ || !stop_requested()) return;
  stop_thrown_ = true;
  throw HostStop{0, "the window was closed"};
}

std::uint64_t RealTimePort::now() {
  // An interrupt handler asking for the time gets the sample it runs at.
  if (on_audio_side()) return machine_->time_now();
  const Time at = time_now();
  const std::uint64_t rendered = machine_ != nullptr ? machine_->audio_time() : 0;
  const std::lock_guard lock(mutex_);
  return clock_.program_now(at, rendered);
}

void RealTimePort::sleep_until(std::uint64_t t) {
  // Machine time stands still inside an interrupt handler: it cannot wait.
  if (on_audio_side()) return;
  for (;;) {
    throw_if_stopping();
    const Time at = time_now();
    service(at);
    if (stop_requested() && !stop_thrown_) continue;
    Time until;
    {
      const std::lock_guard lock(mutex_);
      if (clock_.real_now(at) >= t) break;
      until = clock_.sleep_end(t);
      // Real time stands at the end of the last block until the next: that block wakes us.
      sleeper_needs_block_ = clock_.waits_for_block(t, at);
      if (sleeper_needs_block_) until = at + kStall;
    }
    wait(at, std::min(until, next_service(at)));
  }
  const std::lock_guard lock(mutex_);
  sleeper_needs_block_ = false;
  // Exactly t, however late the wake-up: the next stamp lies where the program asked.
  clock_.slept_until(t);
}

void RealTimePort::wait_for_key() {
  // Interrupt handlers do not read keys; should one, it finds none.
  if (on_audio_side()) return;
  for (;;) {
    // Once the window is gone no key can come: every wait ends the program.
    if (stop_requested()) {
      stop_thrown_ = true;
      throw HostStop{0, "the window was closed"};
    }
    const Time at = time_now();
    service(at);
    if (machine_->keyboard().waiting()) break;
    if (stop_requested()) continue;
    wait(at, next_service(at));
  }
  // A key is a real-time event: the program runs on from the time it came.
  const Time at = time_now();
  const std::lock_guard lock(mutex_);
  clock_.key_came(at);
}

void RealTimePort::key_test_failed() {
  if (on_audio_side()) return;
  throw_if_stopping();
  Time at = time_now();
  service(at);
  bool pause = false;
  {
    const std::lock_guard lock(mutex_);
    pause = clock_.real_now(at) < last_failed_key_test_ + kKeyTestPauseSamples;
  }
  if (pause && !machine_->keyboard().waiting() && !stop_requested()) {
    wait(at, std::min(at + std::chrono::duration_cast<Time>(kKeyTestPause), next_service(at)));
    at = time_now();
  }
  {
    const std::lock_guard lock(mutex_);
    last_failed_key_test_ = clock_.real_now(at);
    clock_.key_test_failed(at);
  }
  throw_if_stopping();
}

void RealTimePort::due_at(std::uint64_t) {
  // The caller may hold the machine's locks (a port write holds the card's), which the
  // output's thread takes inside render under the output's own lock: the stream plays
  // again at the program's next wait, well before the command's stamp comes.
  const std::lock_guard lock(mutex_);
  if (paused_) resume_wanted_ = true;
}

}  // namespace heshbon::host
