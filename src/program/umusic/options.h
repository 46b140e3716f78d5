// The tune's start-up: where it sounds (the FM synthesizer of the sound card, or the PC
// speaker), chosen from the card's answers and the first command-line parameter, and
// the timer handler put in place. "/B2x0" (x from 1 to 6) names the card's port, any
// other "/B..." port 220h; "/S" keeps the tune on the speaker.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace heshbon {

// The card port a "/B" or "/b" parameter selects; none when the parameter is no such
// switch. Only characters 3 to 5 count: "2", a digit 1-6, "0"; anything else is 220h.
std::optional<std::uint16_t> card_port_switch(std::string_view param);
// Whether the parameter is exactly "/S" or "/s".
bool is_speaker_switch(std::string_view param);

// Chooses the card, waits for its FM synthesizer and sets FM_ON; prepares the
// synthesizer with the instrument table when it is used.
void DETECT_SOUND();
// Detection, timer 0 at the standard rate and the tune's timer handler installed.
void INIT_MUSIC();

}  // namespace heshbon
