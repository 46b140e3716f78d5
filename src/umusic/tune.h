// The title tune: start-up options, start and stop.
#pragma once

namespace heshbon {

void INIT_MUSIC();
void MANGIN3();
void END_MANGINA();
void FINISH_MUSIC();

}  // namespace heshbon
