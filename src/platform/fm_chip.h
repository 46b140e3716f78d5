// The sound card's FM synthesizer chip, driven by register writes (address 00h-F5h of
// the two-operator chip) and sampled at the machine's audio rate. The emulation
// behind it is a cycle-accurate one; nothing outside this file knows which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace heshbon::platform {

class FmChip {
 public:
  FmChip();
  ~FmChip();
  FmChip(const FmChip&) = delete;
  FmChip& operator=(const FmChip&) = delete;

  // Power-on state: every register 0, silent.
  void reset();
  // Writes one register; it takes effect from the next sample.
  void write(std::uint8_t reg, std::uint8_t value);
  // Adds the next n samples (mono) to mix. With mix null the chip is not listened
  // to and is not run either.
  //
  // While every operator's envelope is off (no key down, every release finished) the
  // chip's output is digital zero, and the chip is not emulated sample by sample: its
  // counters (timer, vibrato and tremolo positions, noise generator, operator phases,
  // the resampler's position) are moved on in one step to where the emulation would
  // have brought them, so the sound after the silence is the same as if it had run.
  void produce(std::int32_t* mix, std::size_t n);
  // Whether every operator's envelope is off: the chip's output is digital zero until
  // the next key goes down.
  bool silent() const;

  // For tests and benchmarks: whether silent stretches are skipped (the default) or
  // emulated sample by sample. Applies to every chip of the process.
  static void set_skip_silence(bool skip);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace heshbon::platform
