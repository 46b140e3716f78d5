// How the FM functions turn a MIDI note and velocity into the FM chip's registers.
#pragma once

#include <cstdint>

namespace heshbon::kit {

// The chip's frequency number (10 bits, registers A0h and B0h bits 0-1) and block
// (octave, B0h bits 2-4) for a note: note 69 is 440 Hz, f = fnum x 49716 / 2^(20 - block).
struct FmFrequency {
  std::uint16_t fnum;
  std::uint8_t block;
  bool operator==(const FmFrequency&) const = default;
};
FmFrequency fm_frequency(std::uint8_t note);

// The carrier's level byte (register 40h: key-scale level in bits 7-6, attenuation in
// 0.75 dB steps in bits 5-0) for a note of the given velocity (1 to 127): the
// velocity's attenuation, about 40 log10(127 / velocity) dB, added to the instrument's.
std::uint8_t fm_carrier_level(std::uint8_t instrument_level, std::uint8_t velocity);

}  // namespace heshbon::kit
