// The input unit: the one-line text-field editor INPUTSTRE and its types.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>

namespace heshbon {

// Texts of up to 255 and up to 80 characters; the editor keeps them within these lengths.
using ANYSTR = std::string;
using STR80 = std::string;
inline constexpr std::size_t ANYSTR_MAX = 255;
inline constexpr std::size_t STR80_MAX = 80;

// A set of characters 0 to 255.
using CHARSET = std::bitset<256>;

// The Hebrew letters alef to tav of code page 862, characters 128 to 154.
inline const CHARSET HEB = [] {
  CHARSET s;
  for (std::size_t c = 128; c <= 154; ++c) s.set(c);
  return s;
}();

// The character set the number entry hands to the editor; nothing puts characters into it.
inline CHARSET TERM;

// Edits FTEXT in place in a field of FLEN 16x16 cells whose first cell lies at text column
// FCOL (from 0) of text row FROW (from 1), under an underline cursor, until Esc, F1 or,
// once something other than an operator sign has been typed, Enter. Printable ASCII and
// the Hebrew letters are inserted at the cursor, the text cut at the field's width; Left,
// Right and Delete edit. FKEY gets 27 or 59 when Esc or F1 ended the entry and is left
// alone on Enter. FSET is taken but does not change which keys are accepted.
// Leaves colour 13, the editor's text size, the caller's line style, and a solid cyan
// fill when a cell was cleared.
void INPUTSTRE(ANYSTR& FTEXT, std::int16_t FLEN, std::int16_t FCOL, std::int16_t FROW, CHARSET FSET, char& FKEY);

// The editor's inner steps, open for tests.
namespace ukltv_detail {

// The field and its cursor, as the inner steps see them.
struct FIELD {
  std::int16_t FLEN;
  std::int16_t FCOL;
  std::int16_t FROW;
  std::int16_t POS;  // the cell under the cursor, from 1
};

// N copies of C (none when N is below 1, at most 80).
STR80 BLANKS(char C, std::int16_t N);
// Clears black the band from the cursor cell to the cell after the field's last one, then
// sets the fill to solid cyan.
void CLRTAIL(const FIELD& F);
// Clears black the cursor cell alone, then sets the fill to solid cyan.
void CLRCELL(const FIELD& F);

}  // namespace ukltv_detail

}  // namespace heshbon
