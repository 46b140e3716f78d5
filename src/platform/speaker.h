// The PC speaker: a square wave at the frequency of the last SOUND, silent after
// NOSOUND. A tone that starts from silence starts at the beginning of its high half,
// on its very sample; a change of frequency while it sounds keeps the wave's phase;
// NOSOUND ends it on its very sample.
//
// The wave is band-limited the way the speaker's cone and the air limit it: each
// change of level inside a tone is a minimum-phase band-limited step (a step through a
// low-pass near 20 kHz) placed at its exact time between two samples, so the wave's
// harmonics above half the sample rate do not fold back into the audible band. Being
// minimum-phase the steps do not ring before their time: nothing sounds before a
// tone's first sample.
#pragma once

#include <array>
#include <cstdint>

#include "platform/audio.h"

namespace heshbon::platform {

class Speaker final : public AudioSource {
 public:
  static constexpr std::int32_t kAmplitude = 2700;

  // The command that sets the tone: a = frequency in Hz, 0 for silence.
  Speaker();

  static AudioCommand tone(Speaker& speaker, unsigned hz) {
    AudioCommand c;
    c.target = &speaker;
    c.a = hz;
    return c;
  }

  void apply(const AudioCommand& command) override;
  void produce(std::int32_t* mix, std::size_t n) override;
  bool silent() const override { return hz_ == 0; }

  // The band-limited steps' length in samples.
  static constexpr std::size_t kStepLength = 32;

 private:
  void add_step(double delay, double height);

  std::uint64_t hz_ = 0;
  std::uint64_t phase_ = 0;  // position in the cycle, in 1/kSampleRate of a cycle
  // What the band-limited steps add to the plain square wave in the coming samples,
  // from next_ on (a ring).
  std::array<double, kStepLength> correction_{};
  std::size_t next_ = 0;
};

}  // namespace heshbon::platform
