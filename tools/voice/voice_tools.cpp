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
#include <span>

#include "format/voc_reader.h"
#include "host/input_file.h"

namespace heshbon::tools {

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

std::optional<U8Sound> read_voc(std::span<const std::uint8_t> file, std::string& error) {
  // The bytes read whole: reads and seeks cost no system call, so a loop over many short
  // blocks is bounded by the reads counted below.
  format::MemorySource source(file);
  format::VocReader reader;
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
    const format::VocPiece p = reader.next(buf);
    if (p.kind == format::VocPiece::kEnd) break;
    if (p.kind == format::VocPiece::kError) {
      error = p.error == 7 ? "its sound is not 8-bit unsigned mono, or a block is malformed" : "cannot read it";
      return std::nullopt;
    }
    if (p.kind == format::VocPiece::kPending) continue;
    if (p.in_loop && reader.loop_endless()) {
      error = "a part of it repeats without end";
      return std::nullopt;
    }
    const auto rate = static_cast<int>(std::lround(p.rate.hz()));
    if (rate <= 0) {
      error = "a block has no sample rate";
      return std::nullopt;
    }
    if (p.kind == format::VocPiece::kSound && rate > kMaxInputRate) {
      error = "a sound at " + std::to_string(rate) + " Hz, above " + std::to_string(kMaxInputRate);
      return std::nullopt;
    }
    // Counted before anything is added: what is held stays within the limit's samples.
    seconds += static_cast<double>(p.count) / rate;
    if (seconds > kMaxClipSeconds) {
      error = "it plays for more than " + std::to_string(static_cast<int>(kMaxClipSeconds)) + " s";
      return std::nullopt;
    }
    if (p.kind == format::VocPiece::kSilence) {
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
