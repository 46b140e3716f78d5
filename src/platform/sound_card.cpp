/*
 * Emulates a sound card in two halves. On the program side, port_out and port_in run under mutex_,
 * assemble DSP commands byte by byte, keep the FM timers and queue reply bytes; what affects the
 * sound leaves through submit as a command to the bus. On the audio side, apply carries those
 * commands out, produce mixes FM and voice, and take_interrupt hands over a pending interrupt. The
 * out_ fields have no lock, so only the audio side may touch them.
 */
#include "platform/sound_card.h"

#include <algorithm>

#include "platform/timer.h"

namespace heshbon::platform {

SoundCard::SoundCard(DeviceBus& bus, const CardConfig& config) : bus_(bus), config_(config) { timer2_.step_us = 320; }

SoundCard::~SoundCard() = default;

// ---- program side: the ports ----

bool SoundCard::port_out(std::uint16_t port, std::uint8_t value) {
  if (port < config_.port || port > config_.port + 0x0F) return false;
  const unsigned offset = port - config_.port;
  if ((offset == 8 || offset == 9) && !config_.fm) return false;
  std::lock_guard lock(mutex_);
  switch (offset) {
    case 0x6:
      // Reset takes effect on the change from 1 to 0; a 0 without a 1 before it does nothing.
      if (value & 1) {
        in_reset_ = true;
      } else if (in_reset_) {
        in_reset_ = false;
        read_queue_.clear();
        push_read(0xAA);
        args_needed_ = 0;
        rate_num_ = 8000;
        rate_den_ = 1;
        speaker_on_ = false;
        submit(kReset);
      }
      return true;
    case 0x8: fm_address_ = value; return true;
    case 0x9: fm_write(fm_address_, value); return true;
    case 0xC: dsp_byte(value); return true;
    default: return true;  // the card decodes its whole range; the rest is not used
  }
}

bool SoundCard::port_in(std::uint16_t port, std::uint8_t& value) {
  if (port < config_.port || port > config_.port + 0x0F) return false;
  const unsigned offset = port - config_.port;
  std::lock_guard lock(mutex_);
  switch (offset) {
    case 0x8:
      if (!config_.fm) return false;
      value = fm_status();
      return true;
    case 0xA:
      if (!read_queue_.empty()) {
        last_read_ = read_queue_.front();
        read_queue_.pop_front();
      }
      value = last_read_;
      return true;
    case 0xC: value = 0x7F; return true;  // always ready for a command
    case 0xE: value = read_queue_.empty() ? 0x7F : 0xFF; return true;
    default: return false;
  }
}

void SoundCard::submit(Op op, std::uint32_t a, std::uint32_t b, std::uint32_t c, const std::uint8_t* data) {
  AudioCommand command;
  command.target = this;
  command.op = op;
  command.a = a;
  command.b = b;
  command.c = c;
  command.data = data;
  bus_.submit(command);
}

void SoundCard::push_read(std::uint8_t value) {
  if (read_queue_.size() >= 16) read_queue_.pop_front();
  read_queue_.push_back(value);
}

// A command byte sets how many arguments must follow, and until they have arrived each byte is
// taken as data, even one equal to a command code. args_ has room for two.
void SoundCard::dsp_byte(std::uint8_t value) {
  if (args_needed_ > 0) {
    args_[args_got_++] = value;
    if (args_got_ == args_needed_) {
      args_needed_ = 0;
      dsp_run();
    }
    return;
  }
  command_ = value;
  args_got_ = 0;
  switch (value) {
    case 0x10:
    case 0x40:
    case 0xE0: args_needed_ = 1; break;
    case 0x14:
    case 0x41: args_needed_ = 2; break;
    default: dsp_run(); break;
  }
}

void SoundCard::dsp_run() {
  switch (command_) {
    // Arguments FFh 00h give 255 + 1 = 256 bytes. The length is cut to what the DMA channel has
    // left, and the rate is sent along, so a later 40h or 41h acts only on the next transfer.
    case 0x14: {
      const std::uint32_t length =
          (static_cast<std::uint32_t>(args_[0]) | (static_cast<std::uint32_t>(args_[1]) << 8)) + 1;
      const auto rest = bus_.dma(kDmaChannel).rest();
      const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(length, rest.size()));
      submit(kStart, n, rate_num_, rate_den_, rest.data());
      break;
    }
    case 0x40:
      rate_num_ = 1000000;
      // An argument of 131 gives 1000000 / 125 = 8000 Hz; the divisor lies between 1 and 256,
      // never 0.
      rate_den_ = 256u - args_[0];
      break;
    case 0x41: {
      const std::uint32_t hz = (static_cast<std::uint32_t>(args_[0]) << 8) | args_[1];
      if (hz != 0) {
        rate_num_ = hz;
        rate_den_ = 1;
      }
      break;
    }
    case 0xD0: submit(kHalt); break;
    case 0xD4: submit(kContinue); break;
    case 0xD1:
    case 0xD3:
      speaker_on_ = command_ == 0xD1;
      submit(kSpeaker, speaker_on_ ? 1 : 0);
      break;
    case 0xD8: push_read(speaker_on_ ? 0xFF : 0x00); break;
    case 0xE0: push_read(static_cast<std::uint8_t>(~args_[0])); break;
    case 0xE1:
      push_read(4);
      push_read(5);
      break;
    case 0xF2: submit(kRaise); break;
    default: break;  // 10h and everything unknown
  }
}

// ---- program side: the FM chip's timers ----

static std::uint64_t timer_period(std::uint8_t preset, std::uint32_t step_us) {
  // The result is in output samples, rounded up so that a timer does not run out early, and at
  // least 1 because fm_update divides by it. Preset 0 with 80 us steps lasts 20480 us.
  const std::uint64_t us = static_cast<std::uint64_t>(256u - preset) * step_us;
  return std::max<std::uint64_t>(1, (us * kSampleRate + 999999) / 1000000);
}

// Nothing ticks the timers; status reads and register 4 writes catch them up to now.
void SoundCard::fm_update(std::uint64_t now) {
  // A chip that answers late lets its timers run out unseen until then.
  const bool answering = fm_timer_starts_ >= config_.fm_answers_from_check;
  for (FmTimer* t : {&timer1_, &timer2_}) {
    if (!t->running || now < t->next_overflow) continue;
    if (!t->masked && answering) t->flag = true;
    const std::uint64_t period = timer_period(t->preset, t->step_us);
    // Moves to the first overflow after now and keeps the beat: with period 10, due at 100 and now
    // 125, it adds (25 / 10 + 1) * 10 = 30 and gives 130.
    t->next_overflow += ((now - t->next_overflow) / period + 1) * period;
  }
}

std::uint8_t SoundCard::fm_status() {
  fm_update(bus_.time_now());
  std::uint8_t s = 0;
  if (timer1_.flag) s |= 0x40;
  if (timer2_.flag) s |= 0x20;
  if (s != 0) s |= 0x80;
  return s;
}

void SoundCard::fm_write(std::uint8_t reg, std::uint8_t value) {
  switch (reg) {
    case 0x02: timer1_.preset = value; return;
    case 0x03: timer2_.preset = value; return;
    case 0x04: {
      const std::uint64_t now = bus_.time_now();
      // Overflows up to now are settled under the old masks before the write changes anything.
      fm_update(now);
      if (value & 0x80) {
        timer1_.flag = timer2_.flag = false;
        return;
      }
      timer1_.masked = (value & 0x40) != 0;
      timer2_.masked = (value & 0x20) != 0;
      const bool run1 = (value & 0x01) != 0, run2 = (value & 0x02) != 0;
      const bool started = (run1 && !timer1_.running) || (run2 && !timer2_.running);
      if (started && fm_timer_starts_ < config_.fm_answers_from_check) ++fm_timer_starts_;
      // Only a timer that was stopped gets a new deadline, so this must come before running is
      // overwritten.
      if (run1 && !timer1_.running) timer1_.next_overflow = now + timer_period(timer1_.preset, timer1_.step_us);
      if (run2 && !timer2_.running) timer2_.next_overflow = now + timer_period(timer2_.preset, timer2_.step_us);
      timer1_.running = run1;
      timer2_.running = run2;
      return;
    }
    default: submit(kFmWrite, reg, value); return;
  }
}

// ---- audio side ----

void SoundCard::apply(const AudioCommand& command) {
  switch (command.op) {
    case kFmWrite: fm_.write(static_cast<std::uint8_t>(command.a), static_cast<std::uint8_t>(command.b)); break;
    case kReset:
      flush_dma();
      out_active_ = false;
      out_halted_ = false;
      out_speaker_ = false;
      out_irq_ = false;
      break;
    case kSpeaker: out_speaker_ = command.a != 0; break;
    case kStart: {
      flush_dma();
      const bool idle = !out_active_ && out_previous_ == 128 && out_current_ == 128;
      const std::uint64_t den = std::max<std::uint32_t>(command.c, 1);
      // Needs the old out_den_, so it comes before the new one is stored. Going from denominator 1
      // to 125 multiplies the phase by 125, which avoids a jump between joined clips.
      out_phase_ = idle ? 0 : out_phase_ * den / out_den_;  // the same fraction of a sample at the new rate
      out_num_ = std::max<std::uint32_t>(command.b, 1);
      out_den_ = den;
      out_halted_ = false;
      // Only the pointer is kept, so the bytes must stay readable while fetch works through them.
      out_data_ = command.data;
      out_length_ = command.a;
      out_position_ = 0;
      out_active_ = out_length_ > 0 && out_data_ != nullptr;
      if (!out_active_) out_irq_ = true;  // nothing to transfer: done at once
      break;
    }
    case kHalt: out_halted_ = true; break;
    case kContinue: out_halted_ = false; break;
    case kRaise: out_irq_ = true; break;
    default: break;
  }
}

// Counts output samples until fetch reads the last byte. At half the output rate, with 10 bytes
// left and phase 0, that is 20. limit must be at least 1 for the clamp.
std::uint64_t SoundCard::samples_until_interrupt(std::uint64_t limit) {
  if (!out_active_ || out_halted_) return limit;
  const std::uint64_t one = out_den_ * kSampleRate;  // a source sample in phase units
  const std::uint64_t need = (out_length_ - out_position_) * one - out_phase_;
  const std::uint64_t k = (need + out_num_ - 1) / out_num_;
  return std::clamp<std::uint64_t>(k, 1, limit);
}

void SoundCard::fetch() {
  int v = 128;  // with no transfer the output returns to the middle
  if (out_active_) {
    v = out_data_[out_position_++];
    ++out_unflushed_;
    // The interrupt is due when the last byte is read, not when it has been played, so a prompt
    // next transfer can join on without a gap.
    if (out_position_ >= out_length_) {
      out_active_ = false;
      out_irq_ = true;
    }
  }
  out_previous_ = out_current_;
  out_current_ = v;
}

// Tells the DMA channel in one step about the bytes fetched. kStart and kReset call it first,
// while the count still belongs to the old transfer.
void SoundCard::flush_dma() {
  if (out_unflushed_ == 0) return;
  bus_.dma(kDmaChannel).advance(out_unflushed_);
  out_unflushed_ = 0;
}

// mix may be null: the voice's bytes and interrupt then advance without output. A halt stops only
// the voice, since the FM part has run before the check.
void SoundCard::produce(std::int32_t* mix, std::size_t n) {
  fm_.produce(mix, n);
  if (out_halted_) return;
  const std::uint64_t one = out_den_ * kSampleRate;
  for (std::size_t i = 0; i < n; ++i) {
    if (!out_active_ && out_previous_ == 128 && out_current_ == 128) break;  // silent until the next transfer
    out_phase_ += out_num_;
    while (out_phase_ >= one) {
      out_phase_ -= one;
      fetch();
    }
    // With the speaker off the bytes are still consumed, so the interrupt comes at the same time.
    if (mix != nullptr && out_speaker_) {
      const std::int64_t p = static_cast<std::int64_t>(out_phase_), q = static_cast<std::int64_t>(one);
      // Linear interpolation: half way from 128 to 192 gives 32 * 128 = 4096. The types are signed
      // because samples below 128 give negative levels.
      const std::int64_t level = ((out_previous_ - 128) * (q - p) + (out_current_ - 128) * p) * kVoiceGain / q;
      mix[i] += static_cast<std::int32_t>(level);
    }
  }
  flush_dma();
}

// Hands over a request once. With irq 0 in the configuration the request is dropped and -1
// returned.
int SoundCard::take_interrupt() {
  if (!out_irq_) return -1;
  out_irq_ = false;
  return config_.irq == 0 ? -1 : config_.irq;
}

}  // namespace heshbon::platform
