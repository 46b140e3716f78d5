// The voice clips: the card probe at start-up, playing a clip with its key loop, and
// the shutdown step.
#pragma once

#include <cstdint>
#include <string_view>

#include "program/sound/kit.h"

namespace heshbon {

// Probes the sound card and starts the voice driver when one answers.
void INIT_VOC();
// Plays a clip in voice mode with a started driver; returns when it has ended.
void VC(std::string_view file);
// Plays one clip: opens it, hands it to the driver, runs the key loop, closes it.
void OUTPUT_FILE(std::string_view file);
// The key loop while a clip plays: Esc stops it, Space pauses it until any key, Enter
// leaves its repeat loop at once and Tab after the current pass. Returns when the
// driver's status reads 0.
void PLAY_VOICE_IN_BKGND();
// Writes the driver's error (and the DOS error with it) as text lines.
void SHOW_ERROR();
// DOS function 3Dh, read only: the handle, or 0 with failed set.
std::int16_t GETFILEHANDLE(std::string_view file, bool& failed);
// DOS function 3Eh; an error is ignored.
void CLOSEFILEHANDLE(std::int16_t handle);
// The last step of the program: stops the voice driver if it was started.
void VOICE_SHUTDOWN();

}  // namespace heshbon
