// The program's shared globals: the exercise registers through which the main
// procedure, the activities and the display, feedback and entry procedures talk to
// each other, and the sound-mode globals. They live for the whole run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/system.h"

namespace heshbon {

inline constexpr char ESC = 27;
inline constexpr char ENTER = 13;

// Sound mode: '2' voice clips through the sound card, '3' no voice.
inline char SWRM = '3';
inline bool VOICE_PRESENT = false;
inline bool SW_VOC = false;  // the voice driver started

inline char CH1 = '0';   // sound-mode key; in activity 6 the right sign
inline char CH = '1';    // main-menu key; keys and signs of activities 2, 3, 4, 6
inline char CHB = '1';   // sub-menu key of activities 1 to 4
inline char CHR = '1';   // key of the Enter/Esc prompt
inline char CHN = 0;     // a one-key answer
inline std::string ST1;  // CHN as a text (at most 1 character)
inline std::int16_t RC = 0;

inline std::int16_t NMPC = 1;  // picture number, 1 to 36
inline std::int16_t NMBR = 0;  // the number shown or asked for
inline std::int16_t SWP = 1;   // 1: PRNM writes the number
inline std::int16_t TRNM = 0;  // pictures TUR draws
inline std::int16_t TR1 = 0;   // first column of TUR's block
inline std::uint16_t SR1 = 1;  // pictures per row of TUR's block
inline std::int16_t J1 = 0, J2 = 0, J3 = 3, J33 = 0;
inline std::int16_t K = 0, K1 = 0, K2 = 0, K3 = 0, K4 = 0;
inline std::int16_t I1 = 1, KV = 2, SW1 = 1, Y1 = 0;
inline std::uint16_t I = 0;  // picture column index
inline std::int16_t J = 0;   // picture row index
inline int GD = 0, GM = 0;
inline std::string FLNM;                        // data file being opened (at most 11 characters)
inline RecFile TYTFILE;                         // picture and strip files, 128-byte records
inline std::array<std::uint8_t, 20000> VSRB{};  // the picture buffer
inline std::int32_t SIZE = 0;                   // byte size of a 64x64 image

// Counting displays.
inline std::string VCNM;
inline std::int16_t NMJ = 0, NMI = 0, NML = 0;

// The number entry's text field.
inline std::string STRALL;
inline char CHK = 0;  // the key that ended the number entry, when Esc or F1 did

// A counting loop from `from` to `to` inclusive that leaves the counter at the last value
// it took, as the program's loops do (the display procedures leave I and J at the last
// column and row drawn, the feedback leaves K at 14). No pass, and no change to the
// counter, when from > to.
template <class Counter, class Body>
void count_loop(Counter& counter, long from, long to, Body body) {
  if (from > to) return;
  counter = static_cast<Counter>(from);
  for (;;) {
    body();
    if (static_cast<long>(counter) >= to) return;
    ++counter;
  }
}

}  // namespace heshbon
