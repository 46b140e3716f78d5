// The two-digit number entry on the right-hand side of the screen.
#pragma once

#include <string>

namespace heshbon {

// Edits a two-cell field (text column 36, row 25) that starts as two blanks and leaves
// what was typed, as an integer, in J33: 0 when it is not a number. STRALL keeps the text
// and CHK the key, Esc or F1, that ended the entry.
void READNM();
// What the last entry holds, without its blanks: the answer as typed.
std::string ENTERED();

}  // namespace heshbon
