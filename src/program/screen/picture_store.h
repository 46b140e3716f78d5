// The picture store: loads picture file pcN.dat into the picture buffer VSRB.
#pragma once

namespace heshbon {

// Loads picture NMPC into VSRB (its first 2048 bytes); a file that cannot be opened
// leaves the buffer as it was.
void RDPIC();
// NMPC := a random picture from 1 to 36, then RDPIC.
void CHSPIC();

}  // namespace heshbon
