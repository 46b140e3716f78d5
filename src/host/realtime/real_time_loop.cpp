#include "host/realtime/real_time_loop.h"

#include <algorithm>
#include <utility>

namespace heshbon::host {

using platform::HostStop;
using platform::kSampleRate;

namespace {
constexpr std::uint64_t kKeyTestPauseSamples = kSampleRate * RealTimeLoop::kKeyTestPause.count() / 1'000'000'000;
}  // namespace

RealTimeLoop::RealTimeLoop(Platform& platform, std::string stop_reason)
    : platform_(platform), stop_reason_(std::move(stop_reason)), clock_(2 * kWallBlock, kWallBlock) {}

void RealTimeLoop::use_stream(std::uint64_t block, std::uint64_t least_latency) {
  const Time grid = clock_.grid();
  clock_ = block == 0 ? StreamClock(least_latency, kWallBlock) : StreamClock(std::max(2 * block, least_latency), block);
  clock_.set_grid(grid);
  has_stream_ = block != 0;
}

// ---- the program's thread ----

void RealTimeLoop::take_stream() {
  const Stream s = platform_.stream();
  silent_since_ = s.silent_since;
  if (s.blocks == blocks_) return;
  blocks_ = s.blocks;
  if (has_stream_ && !paused_) clock_.block_rendered(s.first, s.length, s.at);
}

void RealTimeLoop::play(bool on) {
  paused_ = !on;
  platform_.play(on);
  // Whatever the stream rendered before it paused is not its position from now on.
  if (!on) blocks_ = platform_.stream().blocks;
}

void RealTimeLoop::service(Time at, std::uint64_t horizon) {
  Input input = platform_.poll();
  if (machine_ != nullptr)
    for (const std::vector<std::uint8_t>& key : input.keys) machine_->keyboard().type_raw(key);
  if (input.stop) stop_ = true;
  if (input.stream_lost && has_stream_) {
    // The wall clock drives the machine from where the stream stood.
    take_stream();
    clock_.to_wall(at);
    has_stream_ = false;
    paused_ = false;
  }
  if (input.stream_back) {
    // Back after a loss: the clock and the machine's latency stay as they are.
    has_stream_ = true;
    paused_ = false;
  }
  take_stream();
  if (input.sound_due && paused_ && has_stream_) {
    // The wall clock drives the machine until the stream's first block comes, in time for
    // the command's stamp.
    play(true);
    silent_since_ = Time::max();
  }
  if (clock_.streaming() && at - clock_.last_block() > kStall) clock_.to_wall(at);
  if (clock_.streaming() && has_stream_ && silent_since_ != Time::max() && at - silent_since_ >= kPauseAfter) {
    // Silent for a while: the stream pauses, and the wall clock goes on from where it stood.
    clock_.to_wall(at);
    play(false);
  }
  if (machine_ == nullptr) return;
  const bool streaming = clock_.streaming();
  const AudioRun run = platform_.run_audio(at, clock_.real_now(at), horizon, streaming, blocks_);
  if (!run.ran) {
    take_stream();
    return;
  }
  silent_since_ = run.silent_since;
  next_due_ = run.next_due;
  // A sound started on the audio side (an interrupt's): the stream plays again.
  if (!streaming && silent_since_ == Time::max() && paused_ && has_stream_) play(true);
}

RealTimeLoop::Time RealTimeLoop::next_service(Time at) const {
  if (machine_ == nullptr) return Time::max();
  const Time due = next_due_ == ~std::uint64_t{0} ? Time::max() : clock_.time_of(next_due_);
  if (!clock_.streaming()) return due;
  // While a stream plays, it runs the audio side: what is due lies in its blocks, and
  // this wait does not wait for its next one.
  Time next = std::min(due, clock_.last_block() + kStall + Time(1));
  if (has_stream_ && silent_since_ != Time::max()) next = std::min(next, silent_since_ + kPauseAfter);
  return std::max(next, at);
}

void RealTimeLoop::wait(Time at, Time until, std::optional<std::uint64_t> blocks) {
  const Time frame = platform_.present(at, until);
  platform_.sleep(std::min(until, frame), blocks);
}

void RealTimeLoop::throw_if_stopping() {
  if (stop_thrown_ || !stop_) return;
  stop_thrown_ = true;
  throw HostStop{0, stop_reason_};
}

std::uint64_t RealTimeLoop::now() {
  // An interrupt handler asking for the time gets the sample it runs at.
  if (on_audio_side()) return machine_->time_now();
  const Time at = platform_.time();
  const std::uint64_t rendered = machine_ != nullptr ? machine_->audio_time() : 0;
  take_stream();
  return clock_.program_now(at, rendered);
}

std::uint64_t RealTimeLoop::real_now() {
  const Time at = platform_.time();
  take_stream();
  return clock_.real_now(at);
}

void RealTimeLoop::sleep_until(std::uint64_t t) {
  // Machine time stands still inside an interrupt handler: it cannot wait.
  if (on_audio_side()) return;
  for (;;) {
    throw_if_stopping();
    const Time at = platform_.time();
    // The program stamps nothing before its sleep ends.
    service(at, std::max(clock_.program_time(), t) + clock_.latency());
    if (stop_ && !stop_thrown_) continue;
    if (clock_.real_now(at) >= t) break;
    Time until = clock_.sleep_end(t);
    // Real time stands at the end of the last block until the next: that block wakes us.
    if (clock_.waits_for_block(t, at)) {
      wait(at, std::min(at + kStall, next_service(at)), blocks_);
    } else {
      wait(at, std::min(until, next_service(at)));
    }
  }
  // Exactly t, however late the wake-up: the next stamp lies where the program asked.
  clock_.slept_until(t);
}

void RealTimeLoop::wait_for_key() {
  // Interrupt handlers do not read keys; should one, it finds none.
  if (on_audio_side()) return;
  for (;;) {
    // Once a stop came no key can: every wait ends the program.
    if (stop_) {
      stop_thrown_ = true;
      throw HostStop{0, stop_reason_};
    }
    const Time at = platform_.time();
    // A key may come at once, and the program's clock then catches up with real time.
    service(at, ~std::uint64_t{0});
    if (machine_->keyboard().waiting()) break;
    if (stop_) continue;
    wait(at, next_service(at));
  }
  // A key is a real-time event: the program runs on from the time it came.
  const Time at = platform_.time();
  take_stream();
  clock_.key_came(at);
}

void RealTimeLoop::key_test_failed() {
  if (on_audio_side()) return;
  throw_if_stopping();
  Time at = platform_.time();
  // Without a wait's own knowledge of the program's next stamp: the program's clock may
  // stand behind real time.
  service(at, 0);
  if (clock_.real_now(at) < last_failed_key_test_ + kKeyTestPauseSamples && !machine_->keyboard().waiting() && !stop_) {
    wait(at, std::min(at + kKeyTestPause, next_service(at)));
    at = platform_.time();
    take_stream();
  }
  last_failed_key_test_ = clock_.real_now(at);
  clock_.key_test_failed(at);
  throw_if_stopping();
}

}  // namespace heshbon::host
