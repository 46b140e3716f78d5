// Voice files in the VOC format, built for tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "format/voc_reader.h"

namespace heshbon::test {

class Voc {
 public:
  // The 26-byte header; first_block is its size field (where the first block starts).
  explicit Voc(std::uint16_t first_block = 26) {
    bytes.assign(format::kVocSignature, format::kVocSignature + format::kVocSignatureSize);
    put16(first_block);
    put16(0x010A);
    put16(static_cast<std::uint16_t>(~0x010A + 0x1234));
    bytes.resize(first_block, 0);
  }
  Voc& block(std::uint8_t type, const std::vector<std::uint8_t>& body) {
    bytes.push_back(type);
    put24(static_cast<std::uint32_t>(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return *this;
  }
  // Block 1: 8-bit samples at 1000000 / (256 - tc) Hz.
  Voc& sound(std::uint8_t tc, const std::vector<std::uint8_t>& samples, std::uint8_t pack = 0) {
    std::vector<std::uint8_t> body = {tc, pack};
    body.insert(body.end(), samples.begin(), samples.end());
    return block(1, body);
  }
  Voc& more(const std::vector<std::uint8_t>& samples) { return block(2, samples); }
  Voc& silence(std::uint16_t length_minus_1, std::uint8_t tc) {
    return block(3, {static_cast<std::uint8_t>(length_minus_1), static_cast<std::uint8_t>(length_minus_1 >> 8), tc});
  }
  Voc& marker(std::uint16_t m) { return block(4, {static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m >> 8)}); }
  Voc& repeat(std::uint16_t count) {
    return block(6, {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)});
  }
  Voc& end_repeat() { return block(7, {}); }
  // Block 9: samples at a rate in Hz with the given bits, channels and codec.
  Voc& sound9(std::uint32_t hz, const std::vector<std::uint8_t>& samples, std::uint8_t bits = 8,
              std::uint8_t channels = 1, std::uint16_t codec = 0) {
    std::vector<std::uint8_t> body = {static_cast<std::uint8_t>(hz),
                                      static_cast<std::uint8_t>(hz >> 8),
                                      static_cast<std::uint8_t>(hz >> 16),
                                      static_cast<std::uint8_t>(hz >> 24),
                                      bits,
                                      channels,
                                      static_cast<std::uint8_t>(codec),
                                      static_cast<std::uint8_t>(codec >> 8),
                                      0,
                                      0,
                                      0,
                                      0};
    body.insert(body.end(), samples.begin(), samples.end());
    return block(9, body);
  }
  Voc& end() {
    bytes.push_back(0);
    return *this;
  }

  std::vector<std::uint8_t> bytes;

 private:
  void put16(std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void put24(std::uint32_t v) {
    put16(static_cast<std::uint16_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 16));
  }
};

// n samples alternating between two levels above the middle, so that the output never
// passes through 0 while they play.
inline std::vector<std::uint8_t> samples(std::size_t n, std::uint8_t a = 200, std::uint8_t b = 170) {
  std::vector<std::uint8_t> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = i % 2 == 0 ? a : b;
  return s;
}

// Time constant of 8000 Hz: 1000000 / (256 - 131) = 8000.
inline constexpr std::uint8_t kTc8000 = 131;

}  // namespace heshbon::test
