// The main procedure and the main block of the program.
#pragma once

namespace heshbon {

// Opens the screen, asks for the sound mode, shows the title and runs the main menu
// until Esc is read there.
void PGM();

// The whole program: start-up, PGM, back to text mode, voice shutdown. Returns the
// process exit code: 0, or the code of a run-time error that stopped the program, or
// the code a host stopped it with.
int MAIN_BLOCK();

}  // namespace heshbon
