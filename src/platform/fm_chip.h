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
  // to and is not run either. A chip that has had no write since reset is silent and
  // costs nothing.
  void produce(std::int32_t* mix, std::size_t n);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool written_ = false;
};

}  // namespace heshbon::platform
