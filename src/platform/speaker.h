// The PC speaker: a square wave at the frequency of the last SOUND, silent after
// NOSOUND. A tone that starts from silence starts at the beginning of its high half;
// a change of frequency while it sounds keeps the wave's phase.
#pragma once

#include <cstdint>

#include "platform/audio.h"

namespace heshbon::platform {

class Speaker final : public AudioSource {
 public:
  static constexpr std::int32_t kAmplitude = 6000;

  // The command that sets the tone: a = frequency in Hz, 0 for silence.
  static AudioCommand tone(Speaker& speaker, unsigned hz) {
    AudioCommand c;
    c.target = &speaker;
    c.a = hz;
    return c;
  }

  void apply(const AudioCommand& command) override;
  void produce(std::int32_t* mix, std::size_t n) override;

 private:
  std::uint64_t hz_ = 0;
  std::uint64_t phase_ = 0;  // position in the cycle, in 1/kSampleRate of a cycle
};

}  // namespace heshbon::platform
