// Fuzzes heshbon-voice's reading of a voice file (to-wav) with any bytes as the file. It
// must come to a clip or to a refusal within the tool's limits, whatever loops, rates and
// sizes the blocks claim: a refusal is one line; a clip is at a rate the tool accepts,
// plays for at most its longest clip, and becomes a WAV file of exactly its samples.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "voice_tools.h"

namespace tools = heshbon::tools;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  const auto sound = tools::read_voc(std::span(data, size), error);
  if (!sound) {
    if (error.empty() || error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  if (sound->rate < 1 || sound->rate > tools::kMaxInputRate) std::abort();
  // At most the longest clip, with half a sample of rounding.
  if (static_cast<double>(sound->samples.size()) > tools::kMaxClipSeconds * sound->rate + 0.5) std::abort();
  const auto wav = tools::wav_file(*sound);
  const std::size_t n = sound->samples.size();
  if (wav.size() != 44 + n + (n & 1)) std::abort();
  if (std::memcmp(wav.data() + 44, sound->samples.data(), n) != 0) std::abort();
  return 0;
}
