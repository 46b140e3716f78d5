// The speaker's band-limited square wave (its aliases, its pitch and level, its start
// and end on their samples) and the output stage after the mix.
#include "platform/speaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <vector>

#include "platform/output_stage.h"
#include "platform/timer.h"

namespace heshbon::platform {
namespace {

std::vector<std::int32_t> tone(unsigned hz, std::size_t samples, std::size_t piece = 1000) {
  Speaker s;
  s.apply(Speaker::tone(s, hz));
  std::vector<std::int32_t> out(samples, 0);
  for (std::size_t at = 0; at < samples; at += piece) s.produce(out.data() + at, std::min(piece, samples - at));
  return out;
}

// Power at bin k of the Blackman-Harris windowed signal (a DFT of one bin).
double power(const std::vector<double>& x, std::size_t k) {
  const double w = 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(x.size());
  const std::complex<double> step(std::cos(w), -std::sin(w));
  std::complex<double> turn(1), sum(0);
  for (std::size_t i = 0; i < x.size(); ++i) {
    sum += x[i] * turn;
    turn *= step;
  }
  return std::norm(sum);
}

// Everything below 10 kHz that is not a harmonic of the tone (the aliases), against the
// fundamental, in dB.
double aliases_db(unsigned hz) {
  constexpr std::size_t kN = 16384;
  const auto wave = tone(hz, kN + 4800);
  std::vector<double> x(kN);
  for (std::size_t i = 0; i < kN; ++i) {
    const double p = 2 * std::numbers::pi * static_cast<double>(i) / (kN - 1);
    const double bh = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
    x[i] = wave[i + 4800] * bh;  // past the first steps
  }
  const double bin_hz = static_cast<double>(kSampleRate) / kN;
  double fundamental = 0, aliases = 0;
  for (std::size_t k = 1; k * bin_hz < 10000; ++k) {
    const double f = static_cast<double>(k) * bin_hz;
    // The nearest odd harmonic: a square wave has no others.
    const double n = std::round((f / hz - 1) / 2) * 2 + 1;
    const bool harmonic = std::abs(f - n * hz) < 6 * bin_hz;
    if (!harmonic) aliases += power(x, k);
    if (harmonic && n == 1) fundamental += power(x, k);
  }
  return 10 * std::log10(aliases / fundamental);
}

TEST(Speaker, AliasesBelow10kHzAreAtLeast60dBUnderTheFundamental) {
  for (const unsigned hz : {204u, 784u, 1568u, 3136u}) {
    const double db = aliases_db(hz);
    EXPECT_LT(db, -60.0) << hz << " Hz";
    std::printf("%u Hz: aliases %.1f dB\n", hz, db);
  }
}

TEST(Speaker, ToneKeepsItsPitchAndLevelAndStartsOnItsSample) {
  for (const unsigned hz : {204u, 784u, 1000u}) {
    const auto w = tone(hz, kSampleRate, 777);
    EXPECT_EQ(w[0], Speaker::kAmplitude) << hz;  // the high half, from the first sample
    // A second of the tone crosses zero upward once a period.
    int rises = 0;
    double sum2 = 0;
    for (std::size_t i = 1; i < w.size(); ++i) {
      rises += w[i - 1] < 0 && w[i] >= 0;
      sum2 += static_cast<double>(w[i]) * w[i];
    }
    EXPECT_NEAR(rises, static_cast<int>(hz), 1) << hz;
    // RMS within 0.5 dB of the square wave's (its amplitude).
    EXPECT_NEAR(20 * std::log10(std::sqrt(sum2 / static_cast<double>(w.size())) / Speaker::kAmplitude), 0.0, 0.5) << hz;
  }
}

TEST(Speaker, EndsOnItsSampleAndRestartsAtTheHighHalf) {
  Speaker s;
  std::vector<std::int32_t> out(2000, 0);
  s.apply(Speaker::tone(s, 784));
  s.produce(out.data(), 1000);
  s.apply(Speaker::tone(s, 0));
  s.produce(out.data() + 1000, 500);
  for (std::size_t i = 1000; i < 1500; ++i) ASSERT_EQ(out[i], 0) << i;
  s.apply(Speaker::tone(s, 784));
  s.produce(out.data() + 1500, 500);
  EXPECT_EQ(out[1500], Speaker::kAmplitude);
  EXPECT_NE(out[999], 0);
}

}  // namespace
}  // namespace heshbon::platform

namespace heshbon::platform {
namespace {

// The output stage: an offset dies away to exactly zero, a tone passes at its level,
// and the volume scales it (0: nothing at all).
TEST(OutputStage, RemovesOffsetsToZeroPassesTonesAndScalesByTheVolume) {
  for (const int volume : {100, 50, 0}) {
    OutputStage stage(volume);
    // Half a second of a 784 Hz tone over an offset of -19, then the offset alone.
    const auto w = tone(784, kSampleRate / 2);
    std::vector<std::int16_t> s(2 * kSampleRate, -19);
    for (std::size_t i = 0; i < w.size(); ++i) s[i] = static_cast<std::int16_t>(w[i] - 19);
    stage.process(s);
    double sum2 = 0;
    for (std::size_t i = kSampleRate / 4; i < kSampleRate / 2; ++i) sum2 += static_cast<double>(s[i]) * s[i];
    const double rms = std::sqrt(sum2 / (kSampleRate / 4));
    EXPECT_NEAR(rms, Speaker::kAmplitude * volume / 100.0, Speaker::kAmplitude * 0.02 + 1) << volume;
    // Within a second of the tone's end the output is zero, and stays so.
    for (std::size_t i = kSampleRate / 2 + kSampleRate; i < s.size(); ++i) ASSERT_EQ(s[i], 0) << volume << " " << i;
  }
}

}  // namespace
}  // namespace heshbon::platform
