#include "platform/output_stage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "platform/audio.h"

namespace heshbon::platform {

namespace {
constexpr double kCornerHz = 5.0;
const double kPole = std::exp(-2 * std::numbers::pi * kCornerHz / kSampleRate);
}  // namespace

OutputStage::OutputStage(int volume) : gain_(std::clamp(volume, 0, 100) / 100.0) {}

void OutputStage::process(std::span<std::int16_t> samples) {
  // At rest, silence stays silence: nothing to compute until the next sound.
  std::size_t first = 0;
  if (last_in_ == 0 && last_out_ == 0) {
    while (first < samples.size() && samples[first] == 0) ++first;
  }
  for (std::int16_t& s : samples.subspan(first)) {
    const double x = s;
    last_out_ = x - last_in_ + kPole * last_out_;
    last_in_ = x;
    if (std::abs(last_out_) < 1e-6) last_out_ = 0;  // no denormals in long silences
    s = static_cast<std::int16_t>(std::clamp(std::round(last_out_ * gain_), -32768.0, 32767.0));
  }
}

}  // namespace heshbon::platform
