#include "platform/fm_chip.h"

#include <cstring>

#include "platform/timer.h"

extern "C" {
#include <adplug/nukedopl.h>
}

namespace heshbon::platform {

// The chip is the OPL3 emulation in its compatibility mode (the second register bank
// is never written), which is the two-operator chip the card carries.
struct FmChip::Impl {
  opl3_chip chip;
};

FmChip::FmChip() : impl_(std::make_unique<Impl>()) { reset(); }

FmChip::~FmChip() = default;

void FmChip::reset() {
  std::memset(&impl_->chip, 0, sizeof impl_->chip);
  OPL3_Reset(&impl_->chip, kSampleRate);
  written_ = false;
}

void FmChip::write(std::uint8_t reg, std::uint8_t value) {
  // Unbuffered: the write lands exactly between two samples.
  OPL3_WriteReg(&impl_->chip, reg, value);
  written_ = true;
}

void FmChip::produce(std::int32_t* mix, std::size_t n) {
  if (mix == nullptr || !written_) return;
  Bit16s frame[2];
  for (std::size_t i = 0; i < n; ++i) {
    OPL3_GenerateResampled(&impl_->chip, frame);
    mix[i] += frame[0];  // both outputs carry the same signal in compatibility mode
  }
}

}  // namespace heshbon::platform
