#include "host/realtime/real_time_port.h"

#include <algorithm>

namespace heshbon::host {

RealTimePort::RealTimePort(std::FILE* console, Waits& waits)
    : console_(console), start_(Clock::now()), waits_(waits), loop_(*this, "the window was closed") {
  loop_.use_stream(0, kLeastLatency);
}

RealTimePort::~RealTimePort() = default;

void RealTimePort::use_audio_device(std::uint32_t block_samples, Stream* stream) {
  const std::uint64_t block = std::clamp<std::uint64_t>(block_samples, 1, kMaxLatency / 2);
  const std::lock_guard lock(mutex_);
  has_stream_ = true;
  stream_ = stream;
  paused_ = false;
  // Back after a loss: the clock and the machine's latency stay as they are.
  if (machine_ != nullptr) {
    back_ = true;
    return;
  }
  loop_.use_stream(block, kLeastLatency);
}

void RealTimePort::lose_audio_device() {
  const std::lock_guard render_lock(render_mutex_);
  const std::lock_guard lock(mutex_);
  has_stream_ = false;
  paused_ = false;
  stream_ = nullptr;
  lost_ = true;
}

void RealTimePort::attach(platform::Machine& machine) {
  machine_ = &machine;
  loop_.attach(machine);
}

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
    ++noted_.blocks;
    noted_.first = machine_->audio_time();
    noted_.length = out.size();
    noted_.at = at;
    wake = wake_after_.has_value();
    wake_after_.reset();
  }
  if (wake) waits_.wake();
  machine_->render(out);
  output_.process(out);
  const bool silent = machine_->silent();
  const std::lock_guard lock(mutex_);
  note_silence_locked(silent, at);
}

void RealTimePort::note_silence_locked(bool silent, Time at) {
  if (!silent) {
    noted_.silent_since = Time::max();
  } else if (noted_.silent_since == Time::max()) {
    noted_.silent_since = at;
  }
}

// ---- any thread ----

void RealTimePort::emit(const platform::Event& event) {
  if (!event.is(platform::EventKind::kConsole) || console_ == nullptr) return;
  const std::string& text = event.text();
  // Interrupt handlers write lines too: a line and its end go out together.
  const std::lock_guard lock(console_mutex_);
  std::fwrite(text.data(), 1, text.size(), console_);
  std::fputc('\n', console_);
  std::fflush(console_);
}

void RealTimePort::due_at(std::uint64_t) {
  // The caller may hold the machine's locks (a port write holds the card's), which the
  // output's thread takes inside render under the output's own lock: the loop plays the
  // stream again at the program's next wait, well before the command's stamp comes.
  const std::lock_guard lock(mutex_);
  sound_due_ = true;
}

// ---- RealTimeLoop::Platform, on the program's thread ----

RealTimeLoop::Input RealTimePort::poll() {
  RealTimeLoop::Input input = waits_.take_events();
  // An output lost or back (lose_audio_device, use_audio_device) in the host's events.
  const std::lock_guard lock(mutex_);
  input.stream_lost = input.stream_lost || lost_;
  input.stream_back = back_;
  input.sound_due = sound_due_;
  lost_ = back_ = sound_due_ = false;
  return input;
}

RealTimeLoop::Stream RealTimePort::stream() {
  const std::lock_guard lock(mutex_);
  return noted_;
}

void RealTimePort::sleep(Time until, std::optional<std::uint64_t> blocks) {
  if (blocks) {
    const std::lock_guard lock(mutex_);
    // The block came already: nothing to wait for.
    if (noted_.blocks != *blocks) return;
    wake_after_ = *blocks;
  }
  waits_.sleep(until);
  if (blocks) {
    const std::lock_guard lock(mutex_);
    wake_after_.reset();
  }
}

void RealTimePort::play(bool on) {
  Stream* stream = nullptr;
  {
    const std::lock_guard lock(mutex_);
    if (stream_ == nullptr || paused_ == !on) return;
    paused_ = !on;
    if (on) noted_.silent_since = Time::max();
    stream = stream_;
  }
  // Outside the port's locks: the output's thread renders under the output's own lock.
  if (on) {
    stream->resume();
  } else {
    stream->pause();
  }
}

RealTimeLoop::AudioRun RealTimePort::run_audio(Time at, std::uint64_t real, std::uint64_t, bool streaming,
                                               std::uint64_t blocks) {
  if (streaming) {
    // The output's thread runs the audio side.
    const std::lock_guard lock(mutex_);
    return {true, noted_.silent_since};
  }
  const std::lock_guard render_lock(render_mutex_);
  {
    const std::lock_guard lock(mutex_);
    // A block came meanwhile: the stream runs the audio side again.
    if (machine_ == nullptr || detached_ || noted_.blocks != blocks) return {false, noted_.silent_since};
  }
  const std::uint64_t from = machine_->audio_time();
  if (real > from) machine_->advance(real - from);
  const bool silent = machine_->silent();
  // A silent machine has nothing due but the BIOS's ticks. Nothing else on the audio side
  // changes before its next thing due unless the program says so, and the program is
  // this thread; the render lock keeps it still meanwhile.
  const std::uint64_t next_due = silent ? ~std::uint64_t{0} : machine_->next_due_time(RealTimeLoop::kWallLookAhead);
  const std::lock_guard lock(mutex_);
  note_silence_locked(silent, at);
  return {true, noted_.silent_since, next_due};
}

}  // namespace heshbon::host
