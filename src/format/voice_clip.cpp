/*
 * Turns float samples into an 8-bit voice file, with make_clip running the steps in turn on one
 * Sound that is changed in place. Loudness is judged from the mean powers of short blocks:
 * trimming finds the ends with them, and the gated level steers the gain in normalise. The order
 * matters: the length is checked after the trim, the level is set at the final rate, and the fades
 * follow the limiter. A step that fails returns early with a fault and leaves file empty.
 */
#include "format/voice_clip.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "format/voc_writer.h"

namespace heshbon::format {

namespace {

// Decibels of amplitude, hence 20: -1 dB gives about 0.891. Levels taken from powers use 10
// instead.
double db_to_gain(double db) { return std::pow(10.0, db / 20.0); }

// The mean power of each block of block samples (the last one may be shorter).
std::vector<double> block_powers(const std::vector<float>& samples, std::size_t block) {
  std::vector<double> out;
  // block must be at least 1 or the loop would not advance, so the callers clamp it. A short last
  // block is divided by its own length and so does not read as quieter.
  for (std::size_t i = 0; i < samples.size(); i += block) {
    const std::size_t end = std::min(samples.size(), i + block);
    double sum = 0;
    for (std::size_t k = i; k < end; ++k) sum += static_cast<double>(samples[k]) * samples[k];
    out.push_back(sum / static_cast<double>(end - i));
  }
  return out;
}

std::size_t ms_to_samples(double ms, int rate) { return static_cast<std::size_t>(std::lround(ms * rate / 1000.0)); }

}  // namespace

bool trim_silence(Sound& sound) {
  const std::size_t block = std::max<std::size_t>(1, ms_to_samples(5, sound.rate));
  const std::vector<double> power = block_powers(sound.samples, block);
  const double loudest = power.empty() ? 0 : *std::max_element(power.begin(), power.end());
  const double threshold = std::max(loudest * 1e-4, 1e-6);  // -40 dB below it, -60 dBFS
  const auto loud = [&](double p) { return p > threshold; };
  const auto first = std::find_if(power.begin(), power.end(), loud);
  if (first == power.end()) return false;
  const auto last = std::find_if(power.rbegin(), power.rend(), loud);
  const std::size_t margin = ms_to_samples(10, sound.rate);
  const std::size_t from = static_cast<std::size_t>(first - power.begin()) * block;
  // power.rend() - last is the last loud block's index plus one, so to lies just past that block.
  const std::size_t to = std::min(sound.samples.size(), (static_cast<std::size_t>(power.rend() - last)) * block);
  // At 20000 Hz a first loud block of index 7 gives from = 700 and, less the margin of 200, begin
  // = 500. Nearer the start, the test keeps the unsigned subtraction from wrapping.
  const std::size_t begin = from > margin ? from - margin : 0;
  const std::size_t end = std::min(sound.samples.size(), to + margin);
  // In place: a long recording is not held twice.
  sound.samples.erase(sound.samples.begin() + static_cast<std::ptrdiff_t>(end), sound.samples.end());
  // The tail goes first because end counts from the old start.
  sound.samples.erase(sound.samples.begin(), sound.samples.begin() + static_cast<std::ptrdiff_t>(begin));
  return true;
}

double gated_level_db(const std::vector<float>& samples, int rate) {
  const std::size_t block = std::max<std::size_t>(1, ms_to_samples(50, rate));
  std::vector<double> power = block_powers(samples, block);
  std::erase_if(power, [](double p) { return p <= 1e-6; });
  if (power.empty()) return -std::numeric_limits<double>::infinity();
  double mean = 0;
  for (double p : power) mean += p;
  mean /= static_cast<double>(power.size());
  // The loudest block is not below the mean, so at least one block remains to divide by.
  std::erase_if(power, [&](double p) { return p < mean * 0.01; });
  double gated = 0;
  for (double p : power) gated += p;
  return 10.0 * std::log10(gated / static_cast<double>(power.size()));
}

void normalise(Sound& sound, double target_db, double ceiling_db) {
  const double ceiling = db_to_gain(ceiling_db);
  const std::size_t n = sound.samples.size();
  const std::size_t reach = std::max<std::size_t>(1, ms_to_samples(2, sound.rate));
  const double release = 1.0 / static_cast<double>(std::max<std::size_t>(1, ms_to_samples(50, sound.rate)));
  // Each round starts again from these samples with the gain gathered so far, so limiting is not
  // applied on top of limiting.
  const std::vector<float> original = sound.samples;
  // The limiter takes some loudness away: a few rounds bring the level back to the target.
  double gain = 1;
  for (int round = 0; round < 4; ++round) {
    const double level = gated_level_db(sound.samples, sound.rate);
    // Silence has a level of minus infinity, which would make the gain infinite.
    if (!std::isfinite(level)) return;
    gain *= db_to_gain(target_db - level);
    // The gain each sample may have without passing the ceiling, its least over
    // +-reach, let rise again slowly after a peak, then averaged over +-reach/2: every
    // value averaged near a sample is at most what that sample allows.
    std::vector<double> allowed(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double a = std::abs(static_cast<double>(original[i])) * gain;
      allowed[i] = a > ceiling ? ceiling / a : 1.0;
    }
    std::vector<double> least(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t lo = i > reach ? i - reach : 0, hi = std::min(n, i + reach + 1);
      least[i] = *std::min_element(allowed.begin() + static_cast<std::ptrdiff_t>(lo),
                                   allowed.begin() + static_cast<std::ptrdiff_t>(hi));
      // A fall is taken at once, but a rise is held to release per sample, 0.001 at 20000 Hz: from
      // 0.5 back to 1 takes 500 samples, or 25 ms. The minimum can only lower the value, so the
      // ceiling still holds.
      if (i > 0) least[i] = std::min(least[i], least[i - 1] + release);
    }
    const std::size_t half = reach / 2;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t lo = i > half ? i - half : 0, hi = std::min(n, i + half + 1);
      double sum = 0;
      for (std::size_t k = lo; k < hi; ++k) sum += least[k];
      const double g = gain * sum / static_cast<double>(hi - lo);
      sound.samples[i] = static_cast<float>(std::clamp(original[i] * g, -ceiling, ceiling));
    }
  }
}

void fade_ends(Sound& sound) {
  const std::size_t n = sound.samples.size();
  const std::size_t in = std::min(n, ms_to_samples(5, sound.rate));
  const std::size_t out = std::min(n, ms_to_samples(20, sound.rate));
  // The first and last samples become 0. In a clip shorter than both fades together, they overlap
  // and multiply.
  for (std::size_t i = 0; i < in; ++i) sound.samples[i] *= static_cast<float>(i) / static_cast<float>(in);
  for (std::size_t i = 0; i < out; ++i) sound.samples[n - 1 - i] *= static_cast<float>(i) / static_cast<float>(out);
}

std::vector<std::uint8_t> to_u8(const std::vector<float>& samples) {
  std::vector<std::uint8_t> out(samples.size());
  // Full scale +1 gives 255 and -1 gives 1.
  for (std::size_t i = 0; i < samples.size(); ++i)
    out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(128.0 + 127.0 * samples[i]), 0L, 255L));
  return out;
}

Clip make_clip(Sound recording, const Resampler& resample) {
  Clip clip;
  Sound& sound = clip.sound;
  sound = std::move(recording);
  if (!trim_silence(sound)) {
    clip.fault = Clip::kSilent;
    clip.error = "it holds no sound";
    return clip;
  }
  if (sound.seconds() > kMaxClipSeconds) {
    clip.fault = Clip::kTooLong;
    clip.error = "more than " + std::to_string(static_cast<int>(kMaxClipSeconds)) + " s of sound";
    return clip;
  }
  if (sound.rate != kClipRate) {
    if (!resample) clip.error = "a recording at " + std::to_string(sound.rate) + " Hz, and nothing to resample it";
    // An empty resample is tested first, so it is not called and the message set above stays.
    if (!resample || !resample(sound, kClipRate, clip.error)) {
      clip.fault = Clip::kRateFailed;
      return clip;
    }
  }
  normalise(sound, kTargetLevelDb, kPeakCeilingDb);
  fade_ends(sound);
  clip.file = voc_file(to_u8(sound.samples), kClipTimeConstant);
  return clip;
}

}  // namespace heshbon::format
