#include "platform/speaker.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "platform/fft.h"
#include "platform/timer.h"

namespace heshbon::platform {

namespace {

// Steps are tabulated at this many points per sample.
constexpr std::size_t kOversampling = 128;
constexpr std::size_t kTableLength = Speaker::kStepLength * kOversampling;

// The residual of the minimum-phase band-limited unit step: the band-limited step minus
// the plain one, at kOversampling points per sample from the step's time on.
//
// A Blackman-windowed sinc low-pass (cutoff 0.85 of half the sample rate, 16 zero
// crossings each side) is made minimum-phase through its real cepstrum, then summed
// into a step.
std::vector<double> make_residual() {
  constexpr double kCutoff = 0.85;
  constexpr std::size_t kTaps = kTableLength;
  std::vector<double> impulse(kTaps);
  for (std::size_t i = 0; i < kTaps; ++i) {
    const double x = (static_cast<double>(i) - static_cast<double>(kTaps) / 2) / kOversampling;  // in samples
    const double t = kCutoff * x;
    const double sinc = t == 0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
    const double phi = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(kTaps - 1);
    const double blackman = 0.42 - 0.5 * std::cos(phi) + 0.08 * std::cos(2 * phi);
    impulse[i] = sinc * blackman;
  }
  const std::size_t n = kTaps * 4;
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0; i < kTaps; ++i) a[i] = impulse[i];
  fft(a, false);
  for (auto& v : a) v = std::log(std::max(std::abs(v), 1e-100));
  fft(a, true);
  for (auto& v : a) v = v.real() / static_cast<double>(n);
  // The causal cepstrum of the minimum-phase filter with the same magnitude.
  for (std::size_t i = 1; i < n / 2; ++i) a[i] *= 2;
  for (std::size_t i = n / 2 + 1; i < n; ++i) a[i] = 0;
  fft(a, false);
  for (auto& v : a) v = std::exp(v);
  fft(a, true);
  std::vector<double> step(kTaps);
  double sum = 0;
  for (std::size_t i = 0; i < kTaps; ++i) {
    sum += a[i].real() / static_cast<double>(n);
    step[i] = sum;
  }
  for (double& s : step) s = s / sum - 1.0;
  return step;
}

const std::vector<double>& residual() {
  static const std::vector<double> table = make_residual();
  return table;
}

// The residual `delay` samples after its step (0 <= delay), interpolated.
double residual_at(const std::vector<double>& table, double delay) {
  const double pos = delay * kOversampling;
  const auto i = static_cast<std::size_t>(pos);
  if (i + 1 >= table.size()) return 0;
  const double f = pos - static_cast<double>(i);
  return table[i] + (table[i + 1] - table[i]) * f;
}

}  // namespace

void Speaker::apply(const AudioCommand& command) {
  if (hz_ == 0) phase_ = 0;
  hz_ = command.a;
  if (hz_ == 0) {
    // The tone ends on this sample, whatever its last steps would have added.
    correction_.fill(0);
  }
}

Speaker::Speaker() { residual(); }

void Speaker::add_step(double delay, double height) {
  // A step `delay` samples (0 <= delay < 1) before the next sample to be produced: its
  // correction to that sample and the ones after it.
  const std::vector<double>& table = residual();
  for (std::size_t k = 0; k < kStepLength; ++k)
    correction_[(next_ + k) % kStepLength] += height * residual_at(table, static_cast<double>(k) + delay);
}

void Speaker::produce(std::int32_t* mix, std::size_t n) {
  if (hz_ == 0) return;
  if (mix == nullptr) {
    phase_ = (phase_ + hz_ * n) % kSampleRate;
    correction_.fill(0);
    return;
  }
  constexpr std::uint64_t kHalf = kSampleRate / 2;
  for (std::size_t i = 0; i < n; ++i) {
    const bool high = phase_ < kHalf;
    const double value = (high ? kAmplitude : -kAmplitude) + correction_[next_];
    correction_[next_] = 0;
    next_ = (next_ + 1) % kStepLength;
    mix[i] += static_cast<std::int32_t>(std::lround(value));
    // The changes of level before the next sample, at their exact times.
    const std::uint64_t to = phase_ + hz_;
    for (std::uint64_t edge = (phase_ / kHalf + 1) * kHalf; edge <= to; edge += kHalf) {
      // The level after this edge: low after the middle of a cycle, high after its end.
      const bool now_high = (edge / kHalf) % 2 == 0;
      const double delay = static_cast<double>(to - edge) / static_cast<double>(hz_);  // before the next sample
      add_step(delay, now_high ? 2.0 * kAmplitude : -2.0 * kAmplitude);
    }
    phase_ = to % kSampleRate;
  }
}

}  // namespace heshbon::platform
