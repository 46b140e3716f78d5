// Writes a voice file (the format voc_reader.h reads) of 8-bit unsigned mono samples at
// one rate: the 26-byte header, a sound data block (type 1: time constant, no packing,
// the samples), sound-continued blocks (type 2) for what one block cannot hold, and the
// terminator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace heshbon::format {

// A block's size is 24 bits: the sound data block holds its time constant and packing
// and this many samples less two.
inline constexpr std::size_t kVocBlockBytes = (std::size_t{1} << 24) - 1;

// The file's bytes; time_constant gives the rate, 1000000 / (256 - time_constant) Hz.
std::vector<std::uint8_t> voc_file(std::span<const std::uint8_t> samples, std::uint8_t time_constant);

}  // namespace heshbon::format
