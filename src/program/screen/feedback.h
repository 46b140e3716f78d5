// Answer feedback and the Enter/Esc prompt.
#pragma once

#include <cstdint>
#include <string>

namespace heshbon {

// Right answer: fourteen coloured copies of the word of praise with rising tones, then
// the praise clip in voice mode. Leaves text size 4, colour 14 and K = 14.
void GOOD();
// Wrong answer: the same with the word for a mistake, lower tones, longer pauses.
void BAD();
// The prompt line at the bottom of the screen; one key into CHR. Leaves size 1, colour 11.
void ENTRESC();
// A number as its decimal text.
std::string CST(std::int32_t number);

}  // namespace heshbon
