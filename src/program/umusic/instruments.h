// The instrument table handed to the FM synthesizer: 43 records of 16 bytes, the record
// of program p at byte 16 p. Each record holds OPL2 register values, modulator first:
// 20h (tremolo, vibrato, sustain, key-scale rate, frequency multiple) of modulator and
// carrier; 40h (key-scale level, attenuation) of both, the velocity applied on top of
// the carrier's; 60h (attack, decay) of both; 80h (sustain level, release) of both;
// E0h (wave select) of both; C0h (feedback, connection); five reserved zero bytes.
#pragma once

#include <array>
#include <cstdint>

namespace heshbon {

inline constexpr std::size_t kInstrumentSize = 16;
inline constexpr std::size_t kInstrumentCount = 43;

extern const std::array<std::uint8_t, kInstrumentCount * kInstrumentSize> FM_INSTRUMENTS;

}  // namespace heshbon
