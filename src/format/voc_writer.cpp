/*
 * Packs the samples into a byte vector from front to back, with numbers low byte first and the
 * samples cut into blocks of at most kVocBlockBytes.
 */
#include "format/voc_writer.h"

#include <algorithm>

#include "format/voc_reader.h"

namespace heshbon::format {

std::vector<std::uint8_t> voc_file(std::span<const std::uint8_t> samples, std::uint8_t time_constant) {
  std::vector<std::uint8_t> out(kVocSignature, kVocSignature + kVocSignatureSize);
  out.reserve(VocReader::kHeaderSize + samples.size() + 8 * (samples.size() / kVocBlockBytes + 1));
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // The header's size, the format version 1.10 and its check value (~version + 1234h).
  const std::uint16_t version = 0x010A;
  put(VocReader::kHeaderSize, 2);
  put(version, 2);
  put(static_cast<std::uint16_t>(~version + 0x1234), 2);
  std::size_t at = 0;
  // The body runs at least once, so an empty input still gives a type 1 block of size 2 before the
  // terminator.
  do {
    const bool first = at == 0;
    // The two format bytes count towards the 24-bit size, so the first block takes 16777213
    // samples and its size field stays within FFFFFFh.
    const std::size_t room = first ? kVocBlockBytes - 2 : kVocBlockBytes;
    const std::size_t n = std::min(room, samples.size() - at);
    out.push_back(first ? 1 : 2);
    put(static_cast<std::uint32_t>(first ? n + 2 : n), 3);
    if (first) {
      out.push_back(time_constant);
      out.push_back(0);  // no packing
    }
    out.insert(out.end(), samples.begin() + static_cast<std::ptrdiff_t>(at),
               samples.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < samples.size());
  out.push_back(0);  // the terminator
  return out;
}

}  // namespace heshbon::format
