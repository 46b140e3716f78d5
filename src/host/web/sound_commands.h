// The commands the page's machine applied to its sources, as the page hands them to its
// audio worklet (synth.cpp): six numbers each (the machine time it took effect at, the
// source: 0 the speaker and 1 the card, the command's op, a, b and c), and beside them
// the bytes of the card's transfers, in order. Numbers, so that the page can post them
// as they are; a double holds every machine time of a session exactly.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio.h"
#include "platform/sound_card.h"

namespace heshbon::host {

inline constexpr std::size_t kCommandWords = 6;

inline void encode_command(int source, const platform::AudioCommand& c, std::uint64_t at, std::vector<double>& words,
                           std::vector<std::uint8_t>& bytes) {
  const double w[kCommandWords] = {static_cast<double>(at),  static_cast<double>(source), static_cast<double>(c.op),
                                   static_cast<double>(c.a), static_cast<double>(c.b),    static_cast<double>(c.c)};
  words.insert(words.end(), std::begin(w), std::end(w));
  const std::size_t size = source == 1 && c.data != nullptr ? platform::SoundCard::data_size(c) : 0;
  bytes.insert(bytes.end(), c.data, c.data + size);
}

}  // namespace heshbon::host
