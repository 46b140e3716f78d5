#include "platform/speaker.h"

#include "platform/timer.h"

namespace heshbon::platform {

void Speaker::apply(const AudioCommand& command) {
  if (hz_ == 0) phase_ = 0;
  hz_ = command.a;
}

void Speaker::produce(std::int32_t* mix, std::size_t n) {
  if (hz_ == 0) return;
  if (mix == nullptr) {
    phase_ = (phase_ + hz_ * n) % kSampleRate;
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    mix[i] += phase_ < kSampleRate / 2 ? kAmplitude : -kAmplitude;
    phase_ = (phase_ + hz_) % kSampleRate;
  }
}

}  // namespace heshbon::platform
