// The two-digit number entry on the right-hand side of the screen.
#pragma once

namespace heshbon {

// Edits a two-cell field through INPUTSTRE and leaves the typed number in J33.
void READNM();

}  // namespace heshbon
