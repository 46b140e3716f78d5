// The voice clips: the card probe at start-up, playing a clip, and the shutdown step.
#pragma once

#include <string_view>

namespace heshbon {

// Sets the kit's defaults (driver not started, port 220h, interrupt 7).
void KIT_STARTUP();
// Probes the sound card and starts the voice driver when one answers.
void INIT_VOC();
// Plays a clip in voice mode with a started driver; returns when it has ended.
void VC(std::string_view file);
// The last step of the program: stops the voice driver if it was started.
void VOICE_SHUTDOWN();

}  // namespace heshbon
