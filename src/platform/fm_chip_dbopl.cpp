#include <dbopl.h>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/audio.h"
#include "platform/fm_chip.h"

namespace heshbon::platform {

// The browser build's chip: the integer OPL2/OPL3 emulation from the npm package
// @malvineous/opl (its C++ source), run in its two-operator mode at the machine's rate.
// It computes its phase steps for the output rate, so no resampling stands between the
// chip and the mix.
struct FmChip::Impl {
  DBOPL::Handler handler;
  std::array<Bit32s, 512> block{};
  bool written = false;  // a chip with no write since reset is silent and costs nothing
};

namespace {
// The chip's output level in tenths, the same as the native chip's, so the tune sounds as
// loud as the speaker's tones and the voice clips.
constexpr std::int32_t kOutputGain = 17;
}  // namespace

// This emulation has no silence skip of its own: a chip with no write is not run at all.
void FmChip::set_skip_silence(bool) {}

FmChip::FmChip() { reset(); }

FmChip::~FmChip() = default;

void FmChip::reset() {
  impl_ = std::make_unique<Impl>();
  impl_->handler.Init(kSampleRate);
}

void FmChip::write(std::uint8_t reg, std::uint8_t value) {
  // Unbuffered: the write lands exactly between two samples.
  impl_->handler.WriteReg(reg, value);
  impl_->written = true;
}

bool FmChip::silent() const {
  if (!impl_->written) return true;
  // An operator is silent as the emulation itself judges it: its envelope off, or its
  // attenuation past the audible and its envelope standing still there.
  constexpr std::int32_t kSilentLevel = (12 * 256) >> 3;
  const auto op_silent = [](const DBOPL::Operator& op) {
    return op.state == DBOPL::Operator::OFF ||
           (op.totalLevel + op.volume >= kSilentLevel && (op.rateZero & (1u << op.state)) != 0);
  };
  const DBOPL::Chip& chip = impl_->handler.chip;
  // In the two-operator mode without rhythm, the emulation skips a channel whose output
  // operators are silent, and leaves its other operator where it stood: a modulator still
  // dying away when its carrier fell silent stays so, unheard, until the next write. Such
  // a channel is silent, as the emulation runs it; judged by every operator it would
  // never be. In any other mode every operator counts.
  const bool by_output = chip.opl3Active == 0 && (chip.regBD & 0x20) == 0;
  for (const auto& channel : chip.chan) {
    if (by_output) {
      const bool additive = (channel.regC0 & 1) != 0;
      if (!op_silent(channel.op[1]) || (additive && !op_silent(channel.op[0]))) return false;
    } else if (!op_silent(channel.op[0]) || !op_silent(channel.op[1])) {
      return false;
    }
  }
  return true;
}

void FmChip::produce(std::int32_t* mix, std::size_t n) {
  if (mix == nullptr || !impl_->written) return;
  auto& block = impl_->block;
  while (n > 0) {
    const std::size_t piece = std::min(n, block.size());
    impl_->handler.chip.GenerateBlock2(piece, block.data());
    for (std::size_t i = 0; i < piece; ++i) mix[i] += block[i] * kOutputGain / 10;
    mix += piece;
    n -= piece;
  }
}

}  // namespace heshbon::platform
