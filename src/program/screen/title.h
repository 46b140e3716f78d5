// The title band and the logo strip.
#pragma once

namespace heshbon {

// Clears the screen and draws the yellow title band with its two texts.
void KOT();
// Draws the logo strip over the lower third of the screen.
void NUV();

}  // namespace heshbon
