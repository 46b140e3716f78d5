#include "sound/voice.h"

#include "main/registers.h"

namespace heshbon {

// The sound card is not connected yet: no card answers, so the driver never starts
// and every clip is skipped.
void KIT_STARTUP() {}

void INIT_VOC() {}

void VC(std::string_view /*file*/) {}

void VOICE_SHUTDOWN() {}

}  // namespace heshbon
