/*
 * Joins the program's calls (keys, speaker, ports, delays) to a sample-by-sample audio timeline.
 * Program-side commands are stamped with host time plus latency and queued; run_audio alternates
 * between running what is due at the current sample and producing sound up to the next due one.
 * Interrupt and tick handlers run inside that loop, where t_rendering marks the thread, so their
 * commands are applied at once at rendering_at_.
 */
#include "platform/machine.h"

#include <algorithm>

#include "platform/sound_card.h"

namespace heshbon::platform {

namespace {
Machine* g_machine = nullptr;
// The machine whose render() runs on this thread, if any.
thread_local const Machine* t_rendering = nullptr;

constexpr std::size_t kMixChunk = 1024;
// Work at one sample (commands, interrupts) is bounded, so that a handler that keeps
// raising interrupts cannot hold the audio side for ever.
constexpr int kMaxDueRounds = 100000;
}  // namespace

void bios_device_irq() {}

// Needs a live MachineScope, since the pointer is not checked; has_machine() tells whether there
// is one.
Machine& machine() { return *g_machine; }
bool has_machine() { return g_machine != nullptr; }

// Scopes nest: each restores the machine it displaced, so they must end in reverse order of
// creation.
MachineScope::MachineScope(Machine& m) : previous_(g_machine) { g_machine = &m; }
MachineScope::~MachineScope() { g_machine = previous_; }

Machine::Machine(HostPort& host, MachineConfig config)
    : host_(host),
      config_(std::move(config)),
      timer_(config_.start_bios_ticks),
      files_(config_.data_dir, config_.user_data_dirs) {
  // With a default handler in each vector and set_irq_vector refusing null, a valid line can be
  // called without a test.
  for (auto& v : irq_vectors_) v.store(bios_device_irq);
  sources_.push_back(&speaker_);
  if (config_.card.present) {
    card_ = std::make_unique<SoundCard>(*this, config_.card);
    plug(card_.get());
    sources_.push_back(card_.get());
  }
}

Machine::~Machine() = default;

std::uint8_t Machine::read_key() {
  while (!keyboard_.waiting()) host_.wait_for_key();
  const std::uint8_t ch = keyboard_.take();
  emit(Event(platform::EventKind::kKey).num("code", ch));
  return ch;
}

bool Machine::key_pressed() {
  if (keyboard_.waiting()) return true;
  host_.key_test_failed();
  return false;
}

void Machine::sound(unsigned hz) {
  // The stored frequency changes at once, while the tone command from the program's thread takes
  // effect only at its later stamp.
  speaker_hz_.store(hz);
  emit(Event(platform::EventKind::kSpeaker).num("hz", hz));
  submit(Speaker::tone(speaker_, hz));
}

void Machine::no_sound() {
  speaker_hz_.store(0);
  emit(Event(platform::EventKind::kSpeaker).num("hz", 0));
  submit(Speaker::tone(speaker_, 0));
}

void Machine::delay(unsigned ms) {
  emit(Event(platform::EventKind::kDelay).num("ms", ms));
  host_.sleep_until(host_.now() + ms_to_samples(ms));
}

void Machine::wait_timer_clocks(std::uint32_t clocks) {
  const std::uint64_t now = host_.now();
  // The wait ends at least one sample ahead, even for 0 clocks or when the conversion rounds back
  // to now.
  host_.sleep_until(std::max(now + 1, clocks_to_samples(samples_to_clocks(now) + clocks)));
}

void Machine::time_of_day(int& h, int& m, int& s, int& hundredths) {
  // The BIOS counts 1193180/65536 ticks a second; DOS turns the count into a clock time.
  const std::uint64_t centis = static_cast<std::uint64_t>(timer_.bios_ticks()) * 65536 * 100 / kTimerClock;
  // The product needs 64 bits, as it passes 32 bits from 656 ticks on. For example, 1092 ticks
  // give 5997 hundredths, which is 59 s and 97 hundredths.
  hundredths = static_cast<int>(centis % 100);
  s = static_cast<int>(centis / 100 % 60);
  m = static_cast<int>(centis / 6000 % 60);
  h = static_cast<int>(centis / 360000 % 24);
}

void Machine::port_out(std::uint16_t port, std::uint8_t value) {
  if (port == 0x40 || port == 0x43) {
    // One stamp serves both the timer write and the host's notice, so the two agree on the sample.
    const std::uint64_t at = stamp();
    timer_.port_write(port, value, at);
    if (!on_audio_side()) host_.due_at(at);
    // The mask reports a divisor of 65536 as 0.
    if (timer_.take_reprogrammed()) emit(Event(platform::EventKind::kTimer).num("divisor", timer_.divisor() & 0xFFFF));
    return;
  }
  for (PortDevice* d : devices_)
    if (d->port_out(port, value)) return;
}

std::uint8_t Machine::port_in(std::uint16_t port) {
  std::uint8_t v = 0xFF;  // nothing answers on an empty port
  for (PortDevice* d : devices_)
    if (d->port_in(port, v)) return v;
  // Not v, which a device may have changed before declining the port.
  return 0xFF;
}

InterruptHandler Machine::irq_vector(int line) const {
  if (line < 1 || line > 7) return nullptr;
  return irq_vectors_[static_cast<std::size_t>(line)].load();
}

void Machine::set_irq_vector(int line, InterruptHandler handler) {
  if (line < 1 || line > 7 || handler == nullptr) return;
  irq_vectors_[static_cast<std::size_t>(line)].store(handler);
}

// ---- the audio timeline ----

bool Machine::on_audio_side() const { return t_rendering == this; }

std::uint64_t Machine::time_now() { return on_audio_side() ? rendering_at_ : host_.now(); }

// Differs from time_now() only on the program's side: at host time 1000 with a latency of 512,
// that gives 1000 and this 1512.
std::uint64_t Machine::stamp() { return on_audio_side() ? rendering_at_ : host_.now() + config_.audio_latency; }

void Machine::submit(AudioCommand command) {
  if (on_audio_side()) {
    command.stamp = rendering_at_;
    apply(command);
    return;
  }
  command.stamp = host_.now() + config_.audio_latency;
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(command);
  }
  // Called after the lock is released, so a host that asks for next_due_time() from here does not
  // block on queue_mutex_.
  host_.due_at(command.stamp);
}

// Finds the nearest sample after at, and no later than end, where something may happen; end must
// lie beyond at. Overdue work counts as due at at + 1, so the caller moves forward: with at 100
// and a front stamp of 90 the result is at most 101. Only the front of the queue is looked at, as
// in pop_due().
std::uint64_t Machine::due_after(std::uint64_t at, std::uint64_t end) {
  std::uint64_t next = end;
  {
    std::lock_guard lock(queue_mutex_);
    if (!queue_.empty()) next = std::min(next, std::max(queue_.front().stamp, at + 1));
  }
  next = std::min(next, std::max(timer_.next_tick_time(), at + 1));
  for (AudioSource* s : sources_)
    next = std::min(next, at + std::max<std::uint64_t>(s->samples_until_interrupt(next - at), 1));
  return next;
}

std::uint64_t Machine::next_due_time(std::uint64_t limit) {
  const std::uint64_t at = audio_time_.load();
  return due_after(at, at + std::max<std::uint64_t>(limit, 1));
}

bool Machine::idle() {
  // A timer-tick handler of the program's own (the title tune) may start a sound at any tick.
  if (timer_.user_tick_vector() != bios_user_tick) return false;
  std::lock_guard lock(queue_mutex_);
  return queue_.empty();
}

bool Machine::silent() {
  return idle() && std::all_of(sources_.begin(), sources_.end(), [](const AudioSource* s) { return s->silent(); });
}

void Machine::apply(const AudioCommand& command) {
  // The tap is told before the command acts, with 0 for the speaker and 1 for another target.
  if (tap_ != nullptr) tap_->applied(command.target == &speaker_ ? 0 : 1, command, rendering_at_);
  command.target->apply(command);
}

bool Machine::pop_due(AudioCommand& command) {
  std::lock_guard lock(queue_mutex_);
  if (queue_.empty() || queue_.front().stamp > rendering_at_) return false;
  command = queue_.front();
  queue_.pop_front();
  return true;
}

// Repeats rounds of commands, interrupts and at most one timer tick until a round finds nothing,
// because a handler may make more work due at the same sample. If the round limit ends it first,
// what remains is taken up one sample later, as due_after() steps at least that far.
void Machine::run_due() {
  for (int round = 0; round < kMaxDueRounds; ++round) {
    bool any = false;
    AudioCommand command;
    while (pop_due(command)) {
      apply(command);
      any = true;
    }
    for (AudioSource* s : sources_) {
      for (int line = s->take_interrupt(); line >= 0; line = s->take_interrupt()) {
        if (InterruptHandler h = irq_vector(line)) h();
        any = true;
      }
    }
    if (timer_.next_tick_time() <= rendering_at_) {
      timer_.fire();
      any = true;
    }
    if (!any) return;
  }
}

void Machine::run_audio(std::int16_t* out, std::uint64_t n) {
  // Restores the thread's mark even when an exception from a handler leaves the loop.
  struct Side {
    explicit Side(const Machine* m) : previous(t_rendering) { t_rendering = m; }
    ~Side() { t_rendering = previous; }
    const Machine* previous;
  } side(this);

  rendering_at_ = audio_time_.load();
  const std::uint64_t end = rendering_at_ + n;
  std::int32_t mix[kMixChunk];
  for (;;) {
    run_due();
    // Tested after run_due(), so work due exactly at end runs in this call, and a call with n of 0
    // still runs what is due now.
    if (rendering_at_ >= end) break;
    // The samples up to the next thing due can be produced in one run.
    const std::uint64_t next = due_after(rendering_at_, end);
    while (rendering_at_ < next) {
      // A run of 3000 samples with nothing due goes out as pieces of 1024, 1024 and 952.
      const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(next - rendering_at_, kMixChunk));
      if (out != nullptr) std::fill(mix, mix + piece, 0);
      // When only time advances, the sources are still called with the piece's length but get no
      // buffer.
      for (AudioSource* s : sources_) s->produce(out != nullptr ? mix : nullptr, piece);
      if (out != nullptr) {
        // Sources add up in 32 bits and are limited only here: a sum of 40000 becomes 32767.
        for (std::size_t i = 0; i < piece; ++i) *out++ = static_cast<std::int16_t>(std::clamp(mix[i], -32768, 32767));
      }
      rendering_at_ += piece;
    }
    // Published after each stretch, so next_due_time() counts from the last finished one.
    audio_time_.store(rendering_at_);
  }
  audio_time_.store(rendering_at_);
}

void Machine::render(std::span<std::int16_t> out) { run_audio(out.data(), out.size()); }

void Machine::advance(std::uint64_t samples) { run_audio(nullptr, samples); }

// ---- random numbers ----

int Machine::random(int n) {
  // The seed steps even when n is not positive, so such a call still shifts the sequence.
  rand_seed = rand_seed * 134775813u + 1u;
  if (n <= 0) return 0;
  // The high half of the product scales the seed to 0 to n - 1: a stepped seed of 80000000h with n
  // = 6 gives 3.
  return static_cast<int>((static_cast<std::uint64_t>(rand_seed) * static_cast<std::uint32_t>(n)) >> 32);
}

void Machine::randomize() {
  int h, m, s, c;
  time_of_day(h, m, s, c);
  // One byte per part: 13:05:09.42 gives 0D05092Ah.
  rand_seed = (static_cast<std::uint32_t>(h) << 24) | (static_cast<std::uint32_t>(m) << 16) |
              (static_cast<std::uint32_t>(s) << 8) | static_cast<std::uint32_t>(c);
}

}  // namespace heshbon::platform
