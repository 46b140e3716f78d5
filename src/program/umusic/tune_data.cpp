#include "program/umusic/tune_data.h"

namespace heshbon {

// Every voice sets its instrument, its transposition and its velocity, then plays notes
// written as note, duration (the note lasts duration + 1 ticks). Each voice lasts 768
// ticks, so the four of them start again together.
// clang-format off
const std::array<std::uint8_t, 385> TITLE_TUNE = std::to_array<std::uint8_t>({
    // Four voices at twice the standard timer rate (the real 2.0).
    4, 0x82, 0x00, 0x00, 0x00, 0x00, 0x00,
    // Events per voice: 80, 35, 35, 35.
    80, 0, 35, 0, 35, 0, 35, 0,

    // Voice 0, melody, piano: instrument 0, up an octave, velocity 96.
    0xFD, 0, 0xF9, 12, 0xFE, 96,
    55, 23, 55, 23, 55, 7, 52, 7, 60, 7, 55, 7, 52, 7, 48, 7,
    53, 23, 53, 23, 53, 7, 50, 7, 52, 7, 53, 7, 52, 7, 50, 7,
    55, 23, 55, 23, 55, 7, 52, 7, 60, 7, 55, 7, 52, 7, 48, 7,
    50, 7, 52, 7, 53, 7, 52, 7, 53, 7, 50, 7, 48, 23, 48, 15,
    55, 7, 55, 7, 52, 7, 53, 7, 55, 7, 52, 7, 53, 7, 55, 7,
    52, 7, 60, 7, 55, 7, 52, 7, 48, 7, 53, 7, 50, 7, 52, 7,
    53, 7, 50, 7, 52, 7, 53, 7, 50, 7, 52, 7, 53, 7, 52, 7,
    50, 7, 55, 7, 52, 7, 53, 7, 55, 7, 52, 7, 53, 7, 55, 7,
    52, 7, 60, 7, 55, 7, 52, 7, 48, 7, 50, 7, 52, 7, 53, 7,
    52, 7, 53, 7, 50, 7, 48, 23, 48, 23,

    // Voice 1, upper harmony, flute: instrument 10, up an octave, velocity 112.
    0xFD, 10, 0xF9, 12, 0xFE, 112,
    55, 23, 55, 23, 55, 23, 55, 23, 59, 23, 59, 23, 59, 23, 59, 23,
    55, 23, 55, 23, 55, 23, 55, 23, 59, 23, 59, 23, 55, 23, 55, 23,
    55, 23, 55, 23, 55, 23, 55, 23, 59, 23, 59, 23, 59, 23, 59, 23,
    55, 23, 55, 23, 55, 23, 55, 23, 59, 23, 59, 23, 55, 23, 55, 23,

    // Voice 2, low harmony, strings: instrument 2, up an octave, velocity 80.
    0xFD, 2, 0xF9, 12, 0xFE, 80,
    48, 23, 48, 23, 48, 23, 48, 23, 53, 23, 53, 23, 53, 23, 53, 23,
    48, 23, 48, 23, 48, 23, 48, 23, 53, 23, 53, 23, 48, 23, 48, 23,
    48, 23, 48, 23, 48, 23, 48, 23, 53, 23, 53, 23, 53, 23, 53, 23,
    48, 23, 48, 23, 48, 23, 48, 23, 53, 23, 53, 23, 48, 23, 48, 23,

    // Voice 3, middle harmony, soft horn: instrument 39, up an octave, velocity 48.
    0xFD, 39, 0xF9, 12, 0xFE, 48,
    52, 23, 52, 23, 52, 23, 52, 23, 55, 23, 55, 23, 55, 23, 55, 23,
    52, 23, 52, 23, 52, 23, 52, 23, 55, 23, 55, 23, 52, 23, 52, 23,
    52, 23, 52, 23, 52, 23, 52, 23, 55, 23, 55, 23, 55, 23, 55, 23,
    52, 23, 52, 23, 52, 23, 52, 23, 55, 23, 55, 23, 52, 23, 52, 23,
});
// clang-format on

}  // namespace heshbon
