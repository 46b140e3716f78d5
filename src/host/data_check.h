// The data files the program reads, and the check a file of the user's own passes before
// it takes the place of the bundled one: the program stops with a run-time error on a
// picture or strip too short for its reads, and plays a clip that repeats without end
// for ever, so such a file is refused and the bundled one used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace heshbon::host {

// The files the program opens, spelt as it spells them: the pictures pc1.dat to pc36.dat
// (src/program/screen/picture_store.cpp), the strip fl14.pic (activity 5) and the voice
// clips tov.voc and taut.voc (the feedback).
const std::vector<std::string>& program_data_files();

// A user's file above this size is refused unread: a picture is 2054 bytes, the strip 80
// KB, and a minute of voice at the clip rate 1.2 MB.
inline constexpr std::size_t kMostUserFileBytes = 4u << 20;
// The longest a user's clip may play, its sound and silence and every pass of its repeat
// loops together: the longest clip heshbon-voice writes. A loop without end passes it.
inline constexpr double kMostClipSeconds = 60;

// Whether the program can use bytes as its data file `name` (one of program_data_files,
// lower case): empty when it can, else why not, in a few words. A picture is one 64x64
// image of 2054 bytes; the strip holds four equal sections that each begin with a whole
// 399x101 band; a clip reads to its end with the program's own reader within
// kMostClipSeconds (and a bounded amount of reading).
std::string check_data_file(std::string_view name, std::span<const std::uint8_t> bytes);

}  // namespace heshbon::host
