// The last stage of the sound on its way out of the machine, as a sound card's output
// has it: the signal is coupled through a high-pass of a few hertz (a capacitor), so a
// constant offset (a source at rest off its middle, the end of a tone) dies away and
// silence is zero again within a fraction of a second; then the listener's volume.
#pragma once

#include <cstdint>
#include <span>

namespace heshbon::platform {

class OutputStage {
 public:
  // volume: 0 (silent) to 100 (the machine's full level).
  explicit OutputStage(int volume = 100);
  // Turns the machine's samples, in order, into the output's, in place.
  void process(std::span<std::int16_t> samples);

 private:
  double gain_;
  double last_in_ = 0;
  double last_out_ = 0;
};

}  // namespace heshbon::platform
