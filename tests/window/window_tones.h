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

// The speaker's band-limited square wave is near +A or -A at every sample of a tone,
// passing zero within a sample or two at each change of sign, and starts and ends
// abruptly; between tones the output's high-pass leaves at most a small, fading offset,
// and anything else in the mix (an FM note still dying away) is far quieter. A tone is a
// run of at least min_length samples at or above A/2 in size, with gaps of at most
// three samples (its edges).
inline std::vector<Tone> speaker_tones(std::span<const std::int16_t> s, std::size_t min_length = 100) {
  constexpr int kA = platform::Speaker::kAmplitude;
  constexpr std::size_t kEdge = 3;
  auto on = [&](std::size_t i) { return std::abs(static_cast<int>(s[i])) >= kA / 2; };
  std::vector<Tone> tones;
  for (std::size_t i = 0; i < s.size();) {
    if (!on(i)) {
      ++i;
      continue;
    }
    std::size_t last = i, changes = 0;
    bool positive = s[i] > 0;
    for (std::size_t k = i + 1; k < s.size() && k - last <= kEdge; ++k) {
      if (!on(k)) continue;
      if ((s[k] > 0) != positive) {
        ++changes;
        positive = !positive;
      }
      last = k;
    }
    const std::size_t end = last + 1;
    if (end - i >= min_length)
      tones.push_back(
          {i, end, static_cast<double>(changes) / 2 * platform::kSampleRate / static_cast<double>(end - i)});
    i = end;
  }
  return tones;
}

}  // namespace heshbon::test
