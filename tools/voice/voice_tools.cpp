/*
 * Turns recordings into voice clips and voice files back into plain samples. In one direction,
 * read_sound decodes a file into a Sound of mono floats, the trimming, level, resampling and fade
 * steps change that Sound in place, and to_u8 and voc_file pack it into bytes. In the other,
 * read_voc collects the pieces a kit::VocReader yields into a U8Sound, and wav_file wraps those
 * bytes. A Sound's rate must match its samples, because block, margin and fade lengths are worked
 * out from it. voc_file writes a fixed time constant and sees no rate, so its samples must already
 * be at kClipRate.
 */
#include "voice_tools.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>

#include "program/sound/voc_reader.h"

namespace heshbon::tools {

namespace {

// Divides by 20 because the result scales amplitudes: -20 dB gives 0.1. gated_level_db takes 10
// times the logarithm of a power, so the two agree on what a decibel is.
double db_to_gain(double db) { return std::pow(10.0, db / 20.0); }

// The mean power of each block of block samples (the last one may be shorter).
std::vector<double> block_powers(const std::vector<float>& samples, std::size_t block) {
  // block must be at least 1, or the loop would never advance. No samples give no powers.
  std::vector<double> out;
  for (std::size_t i = 0; i < samples.size(); i += block) {
    const std::size_t end = std::min(samples.size(), i + block);
    double sum = 0;
    for (std::size_t k = i; k < end; ++k) sum += static_cast<double>(samples[k]) * samples[k];
    // Dividing by the real length keeps a short last block comparable with the full ones.
    out.push_back(sum / static_cast<double>(end - i));
  }
  return out;
}

// Rounds to the nearest sample, so 5 ms at 20000 Hz is 100, but at a very low rate the result can
// be 0. Callers that step or divide by it raise it to 1 first.
std::size_t ms_to_samples(double ms, int rate) { return static_cast<std::size_t>(std::lround(ms * rate / 1000.0)); }

}  // namespace

std::optional<Sound> read_sound(const std::filesystem::path& path, std::string& error) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    // With no handle to ask, libsndfile reports the error of the last failed open for a null
    // pointer.
    error = sf_strerror(nullptr);
    return std::nullopt;
  }
  // Closes the file on each return below, the error paths included.
  struct Closer {
    SNDFILE* f;
    ~Closer() { sf_close(f); }
  } closer{file};
  if (info.channels < 1 || info.samplerate < 1) {
    error = "no channels or no sample rate";
    return std::nullopt;
  }
  // Ten minutes at a higher rate than any recorder's would not fit in memory.
  if (info.samplerate > kMaxInputRate) {
    error = "a sample rate of " + std::to_string(info.samplerate) + " Hz, above " + std::to_string(kMaxInputRate);
    return std::nullopt;
  }
  const auto limit = static_cast<sf_count_t>(kMaxInputSeconds * info.samplerate);
  // Turns an overlong file away on its stated frame count, before any decoding. The check inside
  // the loop counts the frames really decoded, in case there are more than stated.
  if (info.frames > limit) {
    error = "longer than " + std::to_string(static_cast<int>(kMaxInputSeconds / 60)) + " minutes";
    return std::nullopt;
  }
  Sound sound;
  sound.rate = info.samplerate;
  const auto channels = static_cast<std::size_t>(info.channels);
  std::vector<float> frames(4096 * channels);
  while (true) {
    const sf_count_t got = sf_readf_float(file, frames.data(), 4096);
    if (got <= 0) break;
    for (sf_count_t f = 0; f < got; ++f) {
      // The mean of the channels, not their sum, so two channels at full scale still give 1 and
      // not 2.
      double sum = 0;
      for (std::size_t c = 0; c < channels; ++c) sum += frames[static_cast<std::size_t>(f) * channels + c];
      sound.samples.push_back(static_cast<float>(sum / static_cast<double>(channels)));
    }
    if (static_cast<sf_count_t>(sound.samples.size()) > limit) {
      error = "longer than " + std::to_string(static_cast<int>(kMaxInputSeconds / 60)) + " minutes";
      return std::nullopt;
    }
  }
  // A read that returns 0 can mean the end or a failure; only the error state tells them apart, so
  // a file that breaks off with a decoding error is not taken as complete.
  if (sf_error(file) != SF_ERR_NO_ERROR) {
    error = sf_strerror(file);
    return std::nullopt;
  }
  if (sound.samples.empty()) {
    error = "it holds no sound";
    return std::nullopt;
  }
  // Decoders of lossy formats may overshoot full scale a little, and a float file may
  // hold anything: keep what follows finite.
  for (float& s : sound.samples)
    if (!std::isfinite(s)) s = 0;
  return sound;
}

bool trim_silence(Sound& sound) {
  const std::size_t block = std::max<std::size_t>(1, ms_to_samples(5, sound.rate));
  // At 20000 Hz a block is 100 samples and the margin 200. If blocks 5 to 8 are the loud ones,
  // from is 500 and to is 900, so samples 300 up to 1100 are kept.
  const std::vector<double> power = block_powers(sound.samples, block);
  const double loudest = power.empty() ? 0 : *std::max_element(power.begin(), power.end());
  const double threshold = std::max(loudest * 1e-4, 1e-6);  // -40 dB below it, -60 dBFS
  const auto loud = [&](double p) { return p > threshold; };
  const auto first = std::find_if(power.begin(), power.end(), loud);
  // Returning here leaves the sound as it was, and also means the backward search below is sure to
  // find a block.
  if (first == power.end()) return false;
  const auto last = std::find_if(power.rbegin(), power.rend(), loud);
  const std::size_t margin = ms_to_samples(10, sound.rate);
  const std::size_t from = static_cast<std::size_t>(first - power.begin()) * block;
  // rend() - last counts the blocks up to and including the last loud one, so the product is the
  // end of that block. The last block may be short, hence the limit to the sample count.
  const std::size_t to = std::min(sound.samples.size(), (static_cast<std::size_t>(power.rend() - last)) * block);
  const std::size_t begin = from > margin ? from - margin : 0;
  const std::size_t end = std::min(sound.samples.size(), to + margin);
  sound.samples = std::vector<float>(sound.samples.begin() + static_cast<std::ptrdiff_t>(begin),
                                     sound.samples.begin() + static_cast<std::ptrdiff_t>(end));
  return true;
}

// Gates twice: the fixed floor drops silence, then the mean of what is left sets a relative floor.
// Powers 0.1, 0.1 and 0.0001 have a mean near 0.067, so the third falls below 0.00067 and the
// result is 0.1, or -10 dB.
double gated_level_db(const std::vector<float>& samples, int rate) {
  const std::size_t block = std::max<std::size_t>(1, ms_to_samples(50, rate));
  std::vector<double> power = block_powers(samples, block);
  std::erase_if(power, [](double p) { return p <= 1e-6; });
  if (power.empty()) return -std::numeric_limits<double>::infinity();
  double mean = 0;
  for (double p : power) mean += p;
  mean /= static_cast<double>(power.size());
  // The loudest block is never below the mean, so at least one survives and the division below has
  // a count above zero.
  std::erase_if(power, [&](double p) { return p < mean * 0.01; });
  double gated = 0;
  for (double p : power) gated += p;
  return 10.0 * std::log10(gated / static_cast<double>(power.size()));
}

void normalise(Sound& sound, double target_db, double ceiling_db) {
  const double ceiling = db_to_gain(ceiling_db);
  const std::size_t n = sound.samples.size();
  const std::size_t reach = std::max<std::size_t>(1, ms_to_samples(2, sound.rate));
  // The most the limiter's gain may rise per sample: at 20000 Hz 0.001, so a climb from 0.5 back
  // to 1 takes 500 samples, or 25 ms.
  const double release = 1.0 / static_cast<double>(std::max<std::size_t>(1, ms_to_samples(50, sound.rate)));
  // Each round starts from these untouched samples, so limiting is not piled on limiting.
  const std::vector<float> original = sound.samples;
  // The limiter takes some loudness away: a few rounds bring the level back to the target.
  double gain = 1;
  for (int round = 0; round < 4; ++round) {
    const double level = gated_level_db(sound.samples, sound.rate);
    // Silence measures minus infinity, which would make the gain infinite.
    if (!std::isfinite(level)) return;
    // The level is that of the last round's output, while gain is the total applied to the
    // original. If the first round asks for +10 dB and the limiter leaves the result 1 dB short,
    // the second uses +11 dB.
    gain *= db_to_gain(target_db - level);
    // The gain each sample may have without passing the ceiling, its least over
    // +-reach, let rise again slowly after a peak, then averaged over +-reach/2: every
    // value averaged near a sample is at most what that sample allows.
    std::vector<double> allowed(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double a = std::abs(static_cast<double>(original[i])) * gain;
      // With a ceiling of 0.89, a sample that the gain would bring to 1.78 is allowed a factor of
      // 0.5.
      allowed[i] = a > ceiling ? ceiling / a : 1.0;
    }
    std::vector<double> least(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t lo = i > reach ? i - reach : 0, hi = std::min(n, i + reach + 1);
      least[i] = *std::min_element(allowed.begin() + static_cast<std::ptrdiff_t>(lo),
                                   allowed.begin() + static_cast<std::ptrdiff_t>(hi));
      // Only the rise is held back. The fall needs no such step, since the window already looks
      // ahead and lowers the gain before the peak arrives.
      if (i > 0) least[i] = std::min(least[i], least[i - 1] + release);
    }
    // Must not exceed reach: the averaged neighbours then all have this sample inside their own
    // window, which keeps their mean within what it allows.
    const std::size_t half = reach / 2;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t lo = i > half ? i - half : 0, hi = std::min(n, i + half + 1);
      double sum = 0;
      for (std::size_t k = lo; k < hi; ++k) sum += least[k];
      const double g = gain * sum / static_cast<double>(hi - lo);
      // The averaged gain already holds the peak to the ceiling, so the clamp catches only
      // rounding.
      sound.samples[i] = static_cast<float>(std::clamp(original[i] * g, -ceiling, ceiling));
    }
  }
}

// Rate and samples are replaced together and only on success, so after a failure the sound is
// still usable at its old rate.
bool resample(Sound& sound, int rate, std::string& error) {
  if (sound.rate == rate) return true;
  const double ratio = static_cast<double>(rate) / sound.rate;
  // The expected length rounded up, with a little room to spare; the resize after the call cuts it
  // to the number of samples really produced.
  std::vector<float> out(static_cast<std::size_t>(std::ceil(static_cast<double>(sound.samples.size()) * ratio)) + 16);
  SRC_DATA data{};
  data.data_in = sound.samples.data();
  data.input_frames = static_cast<long>(sound.samples.size());
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size());
  data.src_ratio = ratio;
  if (const int e = src_simple(&data, SRC_SINC_BEST_QUALITY, 1); e != 0) {
    error = src_strerror(e);
    return false;
  }
  out.resize(static_cast<std::size_t>(data.output_frames_gen));
  sound.samples = std::move(out);
  sound.rate = rate;
  return true;
}

// Both ramps start at a factor of 0, so the first and last samples become exactly silent. In a
// clip shorter than the fades the ramps overlap and both apply; an empty one passes through
// unchanged.
void fade_ends(Sound& sound) {
  const std::size_t n = sound.samples.size();
  const std::size_t in = std::min(n, ms_to_samples(5, sound.rate));
  const std::size_t out = std::min(n, ms_to_samples(20, sound.rate));
  for (std::size_t i = 0; i < in; ++i) sound.samples[i] *= static_cast<float>(i) / static_cast<float>(in);
  for (std::size_t i = 0; i < out; ++i) sound.samples[n - 1 - i] *= static_cast<float>(i) / static_cast<float>(out);
}

// Scales by 127 around 128, so -1, 0 and 1 become 1, 128 and 255. Values beyond full scale stop at
// 0 or 255 instead of wrapping round.
std::vector<std::uint8_t> to_u8(const std::vector<float>& samples) {
  std::vector<std::uint8_t> out(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(128.0 + 127.0 * samples[i]), 0L, 255L));
  return out;
}

std::vector<std::uint8_t> voc_file(const std::vector<std::uint8_t>& samples) {
  std::vector<std::uint8_t> out(kit::kVocSignature, kit::kVocSignature + kit::kVocSignatureSize);
  // The header's size, the format version 1.10 and its check value (~version + 1234h).
  const std::uint16_t version = 0x010A, check = static_cast<std::uint16_t>(~version + 0x1234);
  // Words go low byte first. The check value for 010Ah is FEF5h + 1234h, cut to 16 bits: 1129h.
  for (const std::uint16_t w : {std::uint16_t{26}, version, check}) {
    out.push_back(static_cast<std::uint8_t>(w));
    out.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  // The block's size also counts the time constant and packing bytes. It is stored in three bytes,
  // so samples must not number more than 16777213.
  const std::size_t size = samples.size() + 2;
  out.push_back(1);
  for (int shift = 0; shift < 24; shift += 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
  out.push_back(kClipTimeConstant);
  out.push_back(0);  // no packing
  out.insert(out.end(), samples.begin(), samples.end());
  out.push_back(0);  // the terminator
  return out;
}

namespace {

// Lets the reader work on a C file. It borrows the handle and does not close it; read_voc's Closer
// does that.
class FileSource final : public kit::ByteSource {
 public:
  explicit FileSource(std::FILE* f) : f_(f) {}
  std::optional<std::size_t> read(std::span<std::uint8_t> buf, int& error) override {
    const std::size_t n = std::fread(buf.data(), 1, buf.size(), f_);
    // A short count alone is just the end of the file and is returned as it is; only a stream
    // error fails.
    if (n < buf.size() && std::ferror(f_)) {
      error = 30;
      return std::nullopt;
    }
    return n;
  }
  bool seek(std::uint64_t offset, int& error) override {
    // fseek takes a long, so an offset beyond its range is refused before the cast could change
    // it.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
        std::fseek(f_, static_cast<long>(offset), SEEK_SET) != 0) {
      error = 25;
      return false;
    }
    return true;
  }

 private:
  std::FILE* f_;
};

int rate_hz(const kit::VoiceRate& r) {
  if (!r.time_constant) return static_cast<int>(r.value);
  // The mask keeps the divisor between 1 and 256, so it is never zero. A constant of 206 gives
  // 1000000 / 50 = 20000 Hz.
  return static_cast<int>(std::lround(1000000.0 / (256 - static_cast<int>(r.value & 0xFF))));
}

}  // namespace

std::optional<U8Sound> read_voc(const std::filesystem::path& path, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  // Declared before the source and the reader, so it is destroyed after them and the file stays
  // open as long as they exist.
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{f};
  FileSource source(f);
  kit::VocReader reader;
  if (const int e = reader.start(source); e != 0) {
    error = e == 7 ? "not a voice file" : "cannot read it";
    return std::nullopt;
  }
  U8Sound sound;
  // Silence before the first sound is kept as seconds until the clip's rate is known.
  double leading_silence = 0;
  std::array<std::uint8_t, 4096> buf{};
  while (true) {
    const kit::VocPiece p = reader.next(buf);
    if (p.kind == kit::VocPiece::kEnd) break;
    if (p.kind == kit::VocPiece::kError) {
      error = p.error == 7 ? "its sound is not 8-bit unsigned mono, or a block is malformed" : "cannot read it";
      return std::nullopt;
    }
    // This piece carries nothing to add yet, so the reader is simply asked again.
    if (p.kind == kit::VocPiece::kPending) continue;
    const int rate = rate_hz(p.rate);
    if (rate <= 0) {
      error = "a block has no sample rate";
      return std::nullopt;
    }
    if (p.kind == kit::VocPiece::kSilence) {
      // Silence has a rate of its own and is converted to the clip's: 5000 samples at 10000 Hz
      // become 10000 at 20000 Hz.
      if (sound.rate == 0)
        leading_silence += static_cast<double>(p.count) / rate;
      else
        sound.samples.insert(sound.samples.end(),
                             static_cast<std::size_t>(std::lround(static_cast<double>(p.count) * sound.rate / rate)),
                             128);
    } else {
      // The first piece of real sound fixes the clip's rate, and the silence saved up so far can
      // now be written out as samples of 128.
      if (sound.rate == 0) {
        sound.rate = rate;
        sound.samples.assign(static_cast<std::size_t>(std::lround(leading_silence * rate)), 128);
      } else if (rate != sound.rate) {
        error = "its sound changes rate (" + std::to_string(sound.rate) + " and " + std::to_string(rate) + " Hz)";
        return std::nullopt;
      }
      sound.samples.insert(sound.samples.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(p.count));
    }
    if (sound.rate > 0 && static_cast<double>(sound.samples.size()) > kMaxInputSeconds * sound.rate) {
      error = "it plays for more than " + std::to_string(static_cast<int>(kMaxInputSeconds / 60)) +
              " minutes (a loop without end?)";
      return std::nullopt;
    }
  }
  // The rate is set only by real sound, so a file of nothing but silence also ends here.
  if (sound.rate == 0) {
    error = "it holds no sound";
    return std::nullopt;
  }
  return sound;
}

std::vector<std::uint8_t> wav_file(const U8Sound& sound) {
  std::vector<std::uint8_t> out;
  out.reserve(44 + sound.samples.size() + 1);
  // Writes the lowest bytes first, as WAV requires, whatever the machine's own byte order.
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(t[i]));
  };
  const auto data = static_cast<std::uint32_t>(sound.samples.size());
  const auto rate = static_cast<std::uint32_t>(sound.rate);
  tag("RIFF");
  // The size of all that follows this field: 4 for WAVE, 24 for the format chunk, 8 for the data
  // chunk's header, then the samples and their padding. Five samples give 42, in a file of 50
  // bytes.
  put(36 + data + (data & 1), 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);     // PCM
  put(1, 2);     // mono
  put(rate, 4);  // samples a second
  put(rate, 4);  // bytes a second
  put(1, 2);     // bytes a frame
  put(8, 2);     // bits a sample
  tag("data");
  // The padding byte is counted in the RIFF size but not here.
  put(data, 4);
  out.insert(out.end(), sound.samples.begin(), sound.samples.end());
  if (data & 1) out.push_back(0);  // chunks are padded to even sizes
  return out;
}

}  // namespace heshbon::tools
