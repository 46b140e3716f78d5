#include "voice_tools.h"

#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>

#include "host/input_file.h"
#include "program/sound/voc_reader.h"

namespace heshbon::tools {

namespace {

double db_to_gain(double db) { return std::pow(10.0, db / 20.0); }

// The mean power of each block of block samples (the last one may be shorter).
std::vector<double> block_powers(const std::vector<float>& samples, std::size_t block) {
  std::vector<double> out;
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

std::optional<Sound> read_sound(const std::filesystem::path& path, std::string& error) {
  // Opened without waiting (a FIFO without a writer would hold the open) and read only when
  // it is a regular file, as every file the project reads.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } fd_closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    return std::nullopt;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
  if (file == nullptr) {
    error = sf_strerror(nullptr);
    return std::nullopt;
  }
  struct Closer {
    SNDFILE* f;
    ~Closer() { sf_close(f); }
  } closer{file};
  if (info.channels < 1 || info.samplerate < 1) {
    error = "no channels or no sample rate";
    return std::nullopt;
  }
  // The header's rate and length bound what is read before any sample is: a recording
  // may be longer than its header says (or not say), so the length is checked again as
  // it is read.
  if (info.samplerate > kMaxInputRate) {
    error = "a sample rate of " + std::to_string(info.samplerate) + " Hz, above " + std::to_string(kMaxInputRate);
    return std::nullopt;
  }
  const auto limit = static_cast<sf_count_t>(kMaxInputSeconds * info.samplerate);
  const std::string too_long = "longer than " + std::to_string(static_cast<int>(kMaxInputSeconds / 60)) + " minutes";
  if (info.frames > limit) {
    error = too_long;
    return std::nullopt;
  }
  Sound sound;
  sound.rate = info.samplerate;
  if (info.frames > 0) sound.samples.reserve(static_cast<std::size_t>(info.frames));
  const auto channels = static_cast<std::size_t>(info.channels);
  // Chunks of at most 16384 values, whatever the number of channels.
  const std::size_t chunk = std::max<std::size_t>(1, 16384 / channels);
  std::vector<float> frames(chunk * channels);
  while (true) {
    const sf_count_t got = sf_readf_float(file, frames.data(), static_cast<sf_count_t>(chunk));
    if (got <= 0) break;
    if (static_cast<sf_count_t>(sound.samples.size()) + got > limit) {
      error = too_long;
      return std::nullopt;
    }
    for (sf_count_t f = 0; f < got; ++f) {
      double sum = 0;
      for (std::size_t c = 0; c < channels; ++c) sum += frames[static_cast<std::size_t>(f) * channels + c];
      sound.samples.push_back(static_cast<float>(sum / static_cast<double>(channels)));
    }
  }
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
  const std::vector<double> power = block_powers(sound.samples, block);
  const double loudest = power.empty() ? 0 : *std::max_element(power.begin(), power.end());
  const double threshold = std::max(loudest * 1e-4, 1e-6);  // -40 dB below it, -60 dBFS
  const auto loud = [&](double p) { return p > threshold; };
  const auto first = std::find_if(power.begin(), power.end(), loud);
  if (first == power.end()) return false;
  const auto last = std::find_if(power.rbegin(), power.rend(), loud);
  const std::size_t margin = ms_to_samples(10, sound.rate);
  const std::size_t from = static_cast<std::size_t>(first - power.begin()) * block;
  const std::size_t to = std::min(sound.samples.size(), (static_cast<std::size_t>(power.rend() - last)) * block);
  const std::size_t begin = from > margin ? from - margin : 0;
  const std::size_t end = std::min(sound.samples.size(), to + margin);
  // In place: a long recording is not held twice.
  sound.samples.erase(sound.samples.begin() + static_cast<std::ptrdiff_t>(end), sound.samples.end());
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
  const std::vector<float> original = sound.samples;
  // The limiter takes some loudness away: a few rounds bring the level back to the target.
  double gain = 1;
  for (int round = 0; round < 4; ++round) {
    const double level = gated_level_db(sound.samples, sound.rate);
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

bool resample(Sound& sound, int rate, std::string& error) {
  if (sound.rate == rate) return true;
  const double ratio = static_cast<double>(rate) / sound.rate;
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

void fade_ends(Sound& sound) {
  const std::size_t n = sound.samples.size();
  const std::size_t in = std::min(n, ms_to_samples(5, sound.rate));
  const std::size_t out = std::min(n, ms_to_samples(20, sound.rate));
  for (std::size_t i = 0; i < in; ++i) sound.samples[i] *= static_cast<float>(i) / static_cast<float>(in);
  for (std::size_t i = 0; i < out; ++i) sound.samples[n - 1 - i] *= static_cast<float>(i) / static_cast<float>(out);
}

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
  for (const std::uint16_t w : {std::uint16_t{26}, version, check}) {
    out.push_back(static_cast<std::uint8_t>(w));
    out.push_back(static_cast<std::uint8_t>(w >> 8));
  }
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

// The bytes of a voice file read whole, as the reader's source: reads and seeks cost no
// system call, so a loop over many short blocks is bounded by the reads counted below.
class MemorySource final : public kit::ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::optional<std::size_t> read(std::span<std::uint8_t> buf, int&) override {
    if (at_ >= bytes_.size()) return 0;  // a seek may go past the end
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), bytes_.size() - at_));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, buf.begin());
    at_ += n;
    return n;
  }
  bool seek(std::uint64_t offset, int&) override {
    at_ = offset;
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t at_ = 0;
};

int rate_hz(const kit::VoiceRate& r) {
  if (!r.time_constant) return static_cast<int>(r.value);
  return static_cast<int>(std::lround(1000000.0 / (256 - static_cast<int>(r.value & 0xFF))));
}

}  // namespace

std::optional<U8Sound> read_voc(std::span<const std::uint8_t> file, std::string& error) {
  MemorySource source(file);
  kit::VocReader reader;
  if (const int e = reader.start(source); e != 0) {
    error = e == 7 ? "not a voice file" : "cannot read it";
    return std::nullopt;
  }
  U8Sound sound;
  // How long it has played so far, each piece at its own rate; and where the clip stands
  // in samples at the sound's rate, kept exact over silences at other rates. Silence
  // before the first sound waits in seconds until that rate is known.
  double seconds = 0;
  double position = 0;
  double leading_silence = 0;
  std::array<std::uint8_t, 4096> buf{};
  for (long reads = 0;; ++reads) {
    if (reads == kMaxVoiceReads) {
      error = "its loops go over too many short blocks: more than " + std::to_string(kMaxVoiceReads) + " reads";
      return std::nullopt;
    }
    const kit::VocPiece p = reader.next(buf);
    if (p.kind == kit::VocPiece::kEnd) break;
    if (p.kind == kit::VocPiece::kError) {
      error = p.error == 7 ? "its sound is not 8-bit unsigned mono, or a block is malformed" : "cannot read it";
      return std::nullopt;
    }
    if (p.kind == kit::VocPiece::kPending) continue;
    if (p.in_loop && reader.loop_endless()) {
      error = "a part of it repeats without end";
      return std::nullopt;
    }
    const int rate = rate_hz(p.rate);
    if (rate <= 0) {
      error = "a block has no sample rate";
      return std::nullopt;
    }
    if (p.kind == kit::VocPiece::kSound && rate > kMaxInputRate) {
      error = "a sound at " + std::to_string(rate) + " Hz, above " + std::to_string(kMaxInputRate);
      return std::nullopt;
    }
    // Counted before anything is added: what is held stays within the limit's samples.
    seconds += static_cast<double>(p.count) / rate;
    if (seconds > kMaxClipSeconds) {
      error = "it plays for more than " + std::to_string(static_cast<int>(kMaxClipSeconds)) + " s";
      return std::nullopt;
    }
    if (p.kind == kit::VocPiece::kSilence) {
      if (sound.rate == 0) {
        leading_silence += static_cast<double>(p.count) / rate;
        continue;
      }
      position += static_cast<double>(p.count) * sound.rate / rate;
      sound.samples.resize(static_cast<std::size_t>(std::llround(position)), 128);
    } else {
      if (sound.rate == 0) {
        sound.rate = rate;
        sound.samples.assign(static_cast<std::size_t>(std::llround(leading_silence * rate)), 128);
        position = static_cast<double>(sound.samples.size());
      } else if (rate != sound.rate) {
        error = "its sound changes rate (" + std::to_string(sound.rate) + " and " + std::to_string(rate) + " Hz)";
        return std::nullopt;
      }
      sound.samples.insert(sound.samples.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(p.count));
      position += static_cast<double>(p.count);
    }
  }
  if (sound.rate == 0) {
    error = "it holds no sound";
    return std::nullopt;
  }
  return sound;
}

std::optional<U8Sound> read_voc(const std::filesystem::path& path, std::string& error) {
  const auto bytes = host::read_whole_file(path, error, kMaxVoiceFileBytes);
  if (!bytes) return std::nullopt;
  return read_voc(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), error);
}

std::vector<std::uint8_t> wav_file(const U8Sound& sound) {
  std::vector<std::uint8_t> out;
  out.reserve(44 + sound.samples.size() + 1);
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(t[i]));
  };
  const auto data = static_cast<std::uint32_t>(sound.samples.size());
  const auto rate = static_cast<std::uint32_t>(sound.rate);
  tag("RIFF");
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
  put(data, 4);
  out.insert(out.end(), sound.samples.begin(), sound.samples.end());
  if (data & 1) out.push_back(0);  // chunks are padded to even sizes
  return out;
}

}  // namespace heshbon::tools
