// The frequency lines of one steady tone in a 16-bit mono WAV file (a headless run's --wav), to
// tell apart what the figures of the speaker's square wave mean:
//   - the strongest alias below 10 kHz: the largest line that is not a harmonic
//     of the tone (a harmonic above half the sample rate folded back), against the
//     fundamental;
//   - the non-harmonic power in all: every bin from 20 Hz to half the sample rate outside
//     the harmonics' main lobes, against the fundamental's power;
//   - the rounding floor: the power of rounding each sample to a whole 16-bit level
//     (a twelfth of a step squared, spread evenly), against the fundamental's power, and
//     that power per bin beside the median bin found outside the harmonics.
// The stretch is windowed with a 7-term Blackman-Harris window (side lobes about 180 dB
// down), so that the fundamental's own leakage stays far under the lines looked for.
//
//   tone_lines FILE.wav START_MS SAMPLES HZ     (SAMPLES a power of two)
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "platform/fft.h"

namespace {

double db(double power_ratio) { return 10 * std::log10(power_ratio); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: tone_lines FILE.wav START_MS SAMPLES HZ\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.size() < 44) {
    std::fprintf(stderr, "tone_lines: %s is not a WAV file\n", argv[1]);
    return 1;
  }
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      (static_cast<std::uint8_t>(bytes[at + 1]) << 8) |
                                      (static_cast<std::uint8_t>(bytes[at + 2]) << 16) |
                                      (static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24));
  };
  const double rate = u32(24);
  const auto start = static_cast<std::size_t>(std::atof(argv[2]) * rate / 1000);
  const auto n = static_cast<std::size_t>(std::atol(argv[3]));
  const double hz = std::atof(argv[4]);
  if (n < 1024 || (n & (n - 1)) != 0 || 44 + 2 * (start + n) > bytes.size() || hz <= 0) {
    std::fprintf(stderr, "tone_lines: the stretch is not in the file, or SAMPLES is no power of two\n");
    return 2;
  }
  // The window and its power gain, so that a line's power reads the same as a sine's.
  static const double kTerms[] = {0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
                                  0.01081174209837, 0.00077658482522, 0.00001388721735};
  std::vector<std::complex<double>> a(n);
  double gain = 0, energy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double w = 0;
    for (std::size_t k = 0; k < std::size(kTerms); ++k)
      w += (k % 2 ? -1 : 1) * kTerms[k] *
           std::cos(2 * std::numbers::pi * static_cast<double>(k) * static_cast<double>(i) / static_cast<double>(n));
    const std::size_t at = 44 + 2 * (start + i);
    const auto s = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                             (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
    a[i] = w * s;
    gain += w;
    energy += w * w;
  }
  heshbon::platform::fft(a);
  const double bin_hz = rate / static_cast<double>(n);
  // Power of each bin, as the mean square of a sine standing in it.
  std::vector<double> power(n / 2);
  for (std::size_t i = 0; i < n / 2; ++i) power[i] = 2 * std::norm(a[i]) / (gain * gain);
  const int lobe = 8;  // bins either side of a line that belong to it (the window's main lobe is 7)
  auto line_power = [&](double f) {
    const auto c = static_cast<long>(std::lround(f / bin_hz));
    double sum = 0;
    for (long i = std::max(0L, c - lobe); i <= std::min(static_cast<long>(n / 2) - 1, c + lobe); ++i)
      sum += power[static_cast<std::size_t>(i)];
    // A line's power is spread over its lobe: the sum, scaled by the window's noise bandwidth.
    return sum * gain * gain / (energy * static_cast<double>(n));
  };
  // The fundamental: the peak near the given frequency, placed between bins by a parabola
  // through the log powers (exact to a small part of a bin with this window), so that the
  // harmonics' places are known up to half the sample rate.
  double f0 = hz;
  {
    const auto c = static_cast<long>(std::lround(hz / bin_hz));
    long best = c;
    for (long i = c - 20; i <= c + 20; ++i)
      if (i > 0 && power[static_cast<std::size_t>(i)] > power[static_cast<std::size_t>(best)]) best = i;
    const double l = std::log(power[static_cast<std::size_t>(best - 1)]);
    const double m = std::log(power[static_cast<std::size_t>(best)]);
    const double r = std::log(power[static_cast<std::size_t>(best + 1)]);
    f0 = (static_cast<double>(best) + 0.5 * (l - r) / (l - 2 * m + r)) * bin_hz;
  }
  const double fundamental = line_power(f0);
  std::vector<bool> harmonic(n / 2, false);
  for (double f = 0; f < rate / 2 + f0; f += f0) {
    const auto c = static_cast<long>(std::lround(f / bin_hz));
    for (long i = c - lobe; i <= c + lobe; ++i)
      if (i >= 0 && i < static_cast<long>(n / 2)) harmonic[static_cast<std::size_t>(i)] = true;
  }
  // The strongest line below 10 kHz outside the harmonics, and the non-harmonic power.
  double other = 0, other_low = 0, strongest = 0, strongest_hz = 0;
  const auto low = static_cast<std::size_t>(20 / bin_hz);
  for (std::size_t i = low; i < n / 2; ++i) {
    if (harmonic[i]) continue;
    other += power[i] * gain * gain / (energy * static_cast<double>(n));
    if (static_cast<double>(i) * bin_hz < 10000)
      other_low += power[i] * gain * gain / (energy * static_cast<double>(n));
    if (static_cast<double>(i) * bin_hz < 10000 && power[i] > strongest) {
      strongest = power[i];
      strongest_hz = static_cast<double>(i) * bin_hz;
    }
  }
  const double strongest_line = line_power(strongest_hz);
  // The floor as found: the median bin outside the harmonics, as a line's power.
  std::vector<double> floor_bins;
  for (std::size_t i = low; i < n / 2; ++i)
    if (!harmonic[i]) floor_bins.push_back(power[i] * gain * gain / (energy * static_cast<double>(n)));
  std::nth_element(floor_bins.begin(), floor_bins.begin() + static_cast<long>(floor_bins.size() / 2), floor_bins.end());
  const double median_bin = floor_bins.empty() ? 0 : floor_bins[floor_bins.size() / 2];
  // Rounding to whole steps: a twelfth of a step squared in all, evenly over 0 to rate/2.
  const double rounding = 1.0 / 12;
  const double rounding_per_bin = rounding * bin_hz / (rate / 2);
  std::printf("tone %.1f Hz, %zu samples from %s ms (%.2f Hz a bin): fundamental %.1f dBFS\n", f0, n, argv[2], bin_hz,
              db(fundamental / (32768.0 * 32768.0 / 2)));
  std::printf("strongest alias below 10 kHz: %.1f dB under the fundamental, at %.0f Hz\n",
              -db(strongest_line / fundamental), strongest_hz);
  std::printf("non-harmonic power, 20 Hz to %.0f Hz: %.1f dB under the fundamental (20 Hz to 10 kHz: %.1f dB)\n",
              rate / 2, -db(other / fundamental), -db(other_low / fundamental));
  std::printf(
      "rounding floor (1/12 of a step squared): %.1f dB under the fundamental in all (20 Hz to 10 kHz: %.1f dB),"
      " %.1f dB a bin; the median bin outside the harmonics: %.1f dB\n",
      -db(rounding / fundamental), -db(rounding * 10000 / (rate / 2) / fundamental),
      -db(rounding_per_bin / fundamental), -db(median_bin / fundamental));
  return 0;
}
