#include <dbopl.h>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/fm_chip.h"
#include "platform/timer.h"

namespace heshbon::platform {

// The browser build's chip: the integer OPL2/OPL3 emulation from the npm package
// @malvineous/opl (its C++ source), run in its two-operator mode at the machine's rate.
// It computes its phase steps for the output rate, so no resampling stands between the
// chip and the mix.
struct FmChip::Impl {
  DBOPL::Handler handler;
  std::array<Bit32s, 512> block{};
};

FmChip::FmChip() { reset(); }

FmChip::~FmChip() = default;

void FmChip::reset() {
  impl_ = std::make_unique<Impl>();
  impl_->handler.Init(kSampleRate);
  written_ = false;
}

void FmChip::write(std::uint8_t reg, std::uint8_t value) {
  // Unbuffered: the write lands exactly between two samples.
  impl_->handler.WriteReg(reg, value);
  written_ = true;
}

void FmChip::produce(std::int32_t* mix, std::size_t n) {
  if (mix == nullptr || !written_) return;
  auto& block = impl_->block;
  while (n > 0) {
    const std::size_t piece = std::min(n, block.size());
    impl_->handler.chip.GenerateBlock2(piece, block.data());
    for (std::size_t i = 0; i < piece; ++i) mix[i] += block[i];
    mix += piece;
    n -= piece;
  }
}

}  // namespace heshbon::platform
