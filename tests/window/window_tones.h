// The speaker's tones in a stream of samples, for the window host's sound tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/speaker.h"

namespace heshbon::test {

// A stretch of the speaker's square wave: [first, end) and its frequency, counted from
// its changes of sign.
struct Tone {
  std::size_t first = 0;
  std::size_t end = 0;
  double hz = 0;
  std::size_t length() const { return end - first; }
};

// The speaker's square wave is at +A or -A at every sample of a tone and at 0 between
// tones; anything else in the mix (an FM note still dying away) is far quieter. A tone
// is a run of at least min_length samples within tolerance of +-A.
inline std::vector<Tone> speaker_tones(std::span<const std::int16_t> s, std::size_t min_length = 100,
                                       int tolerance = 64) {
  constexpr int kA = platform::Speaker::kAmplitude;
  auto on = [&](std::size_t i) { return std::abs(std::abs(static_cast<int>(s[i])) - kA) <= tolerance; };
  std::vector<Tone> tones;
  for (std::size_t i = 0; i < s.size();) {
    if (!on(i)) {
      ++i;
      continue;
    }
    std::size_t j = i + 1, changes = 0;
    for (; j < s.size() && on(j); ++j) changes += (s[j] > 0) != (s[j - 1] > 0);
    if (j - i >= min_length)
      tones.push_back({i, j, static_cast<double>(changes) / 2 * platform::kSampleRate / static_cast<double>(j - i)});
    i = j;
  }
  return tones;
}

}  // namespace heshbon::test
