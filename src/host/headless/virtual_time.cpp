/*
 * Advances the machine in steps of at most 4096 samples: 10000 samples ahead gives 4096, 4096 and
 * 1808, the clock being read again before each step.
 */
#include "host/headless/virtual_time.h"

#include <algorithm>
#include <array>

namespace heshbon::host {

void run_machine_to(platform::Machine& machine, std::uint64_t t, const SoundSink& sink) {
  constexpr std::size_t kChunk = 4096;
  std::array<std::int16_t, kChunk> chunk{};
  while (machine.audio_time() < t) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(t - machine.audio_time(), kChunk));
    if (!sink) {
      machine.advance(n);
      continue;
    }
    machine.render(std::span(chunk).first(n));
    sink(std::span<const std::int16_t>(chunk).first(n));
  }
}

}  // namespace heshbon::host
