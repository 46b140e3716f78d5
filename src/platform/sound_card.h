// The sound card: a voice processor (DSP) that plays 8-bit unsigned PCM by DMA at the
// clip's own rate, and an FM synthesizer chip, at a base I/O port with an interrupt
// line. It answers at its own ports only:
//
//   base + 6   DSP reset: write 1, then 0; the DSP then has 0AAh waiting
//   base + 8   FM address (write), FM status (read: bit 7 interrupt, 6 timer 1, 5 timer 2)
//   base + 9   FM data (write)
//   base + 0Ah DSP read data
//   base + 0Ch DSP command and data (write); write status (read: bit 7 clear when ready)
//   base + 0Eh DSP read status (read: bit 7 set when data waits); acknowledges the interrupt
//
// A card configured without FM chip does not answer at base + 8 and + 9.
//
// DSP commands: 10h (direct sample, ignored), 14h LL HH (8-bit output of HHLL+1 bytes
// by DMA channel 1, then the interrupt), 40h TC (rate 1000000 / (256 - TC) Hz), 41h HH
// LL (rate in Hz), D0h (halt the transfer), D4h (continue it), D1h / D3h (speaker
// output on / off), D8h (speaker status: FFh on, 00h off), E0h X (identification: ~X),
// E1h (version: 4, 5), F2h (raise the interrupt). Other commands are ignored.
//
// FM timer 1 (register 2, steps of 80 us) and timer 2 (register 3, 320 us) are kept
// in machine time and set their status flags when they run out (register 4: bit 7
// resets the flags, bits 6 and 5 mask timers 1 and 2, bits 0 and 1 start them). A
// card configured with fm_answers_from_check n raises no flag before its timers have
// been started n times: its FM chip answers the n-th timer test first.
//
// Port access comes from the program's thread and from interrupt handlers on the
// audio side; it is serialized by a lock. What the DSP and the FM chip do to the sound
// reaches the audio side as stamped commands (DeviceBus::submit).
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/audio.h"
#include "platform/bus.h"
#include "platform/card_config.h"
#include "platform/fm_chip.h"

namespace heshbon::platform {

class SoundCard final : public PortDevice, public AudioSource {
 public:
  static constexpr int kDmaChannel = 1;
  static constexpr std::int32_t kVoiceGain = 128;  // 8-bit sample steps to output steps

  SoundCard(DeviceBus& bus, const CardConfig& config);
  ~SoundCard() override;

  const CardConfig& config() const { return config_; }
  // How many bytes from command.data a command of the card's reads while it plays (a
  // transfer's), for a copy of the card elsewhere (AudioTap): 0 for the others.
  static std::size_t data_size(const AudioCommand& command) { return command.op == kStart ? command.a : 0; }

  bool port_out(std::uint16_t port, std::uint8_t value) override;
  bool port_in(std::uint16_t port, std::uint8_t& value) override;

  void apply(const AudioCommand& command) override;
  std::uint64_t samples_until_interrupt(std::uint64_t limit) override;
  void produce(std::int32_t* mix, std::size_t n) override;
  int take_interrupt() override;
  bool silent() const override { return !out_active_ && fm_.silent(); }

 private:
  enum Op : std::uint32_t { kFmWrite, kReset, kSpeaker, kStart, kHalt, kContinue, kRaise };
  struct FmTimer {
    std::uint8_t preset = 0;
    std::uint32_t step_us = 80;
    bool running = false;
    bool masked = false;
    bool flag = false;
    std::uint64_t next_overflow = 0;
  };

  // Program side, under mutex_.
  void submit(Op op, std::uint32_t a = 0, std::uint32_t b = 0, std::uint32_t c = 0, const std::uint8_t* data = nullptr);
  void dsp_byte(std::uint8_t value);
  void dsp_run();
  void fm_write(std::uint8_t reg, std::uint8_t value);
  void fm_update(std::uint64_t now);
  std::uint8_t fm_status();
  void push_read(std::uint8_t value);

  // Audio side.
  void fetch();
  void flush_dma();

  DeviceBus& bus_;
  const CardConfig config_;

  std::mutex mutex_;
  bool in_reset_ = false;
  std::deque<std::uint8_t> read_queue_;
  std::uint8_t last_read_ = 0xFF;
  std::uint8_t command_ = 0;
  int args_needed_ = 0;
  int args_got_ = 0;
  std::uint8_t args_[2] = {0, 0};
  std::uint32_t rate_num_ = 8000;  // the rate set by 40h or 41h: rate_num_ / rate_den_ Hz
  std::uint32_t rate_den_ = 1;
  bool speaker_on_ = false;
  std::uint8_t fm_address_ = 0;
  FmTimer timer1_, timer2_;
  unsigned fm_timer_starts_ = 0;  // register 4 writes that started a timer

  // Audio side only.
  FmChip fm_;
  bool out_speaker_ = false;
  bool out_active_ = false;  // a transfer has bytes left
  bool out_halted_ = false;
  const std::uint8_t* out_data_ = nullptr;
  std::size_t out_length_ = 0;
  std::size_t out_position_ = 0;
  std::size_t out_unflushed_ = 0;  // bytes read since the DMA channel was last told
  std::uint64_t out_num_ = 8000;   // rate of the transfer: out_num_ / out_den_ Hz
  std::uint64_t out_den_ = 1;
  std::uint64_t out_phase_ = 0;  // in 1 / (out_den_ * kSampleRate) of a source sample
  int out_previous_ = 128;
  int out_current_ = 128;
  bool out_irq_ = false;
};

}  // namespace heshbon::platform
