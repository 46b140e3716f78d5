// The counting displays: a quantity drawn as copies of the picture in VSRB on the
// 63-pixel grid (the picture at column c, row r has its top-left corner at (63c, 63r)).
#pragma once

namespace heshbon {

// Writes NMBR in large yellow digits at (319, 420) when SWP is 1; sets size 5, yellow always.
void PRNM();
// PRNM, then NMBR as full rows of ten drawn at once and the units one by one, each with a beep.
void NMPIC();
// TRNM pictures in a block of SR1 columns from column TR1, row after row from the top.
void TUR();

}  // namespace heshbon
