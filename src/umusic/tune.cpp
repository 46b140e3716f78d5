#include "umusic/tune.h"

namespace heshbon {

// The tune is not connected yet: starting and stopping it do nothing.
void INIT_MUSIC() {}
void MANGIN3() {}
void END_MANGINA() {}
void FINISH_MUSIC() {}

}  // namespace heshbon
