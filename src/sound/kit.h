// The sound-card kit interface: card functions (SBC_), the FM-music functions (SBFD_)
// and the kit variables (_CT_). Result codes are 0 for success unless said otherwise.
#pragma once

#include <cstdint>
#include <span>

namespace heshbon {

// The card's base I/O port and interrupt line (0x220 and 7 after KIT_STARTUP).
inline std::uint16_t _CT_IO_ADDX = 0x220;
inline std::uint16_t _CT_INT_NUM = 7;

// Probes the card at _CT_IO_ADDX: bit 1 C/MS chips, 2 FM chip, 4 voice processor; 0 none.
int SBC_CHECK_CARD();
// Tries 0x220 to 0x260 by 0x10, then 0x210, up to the first that answers; result as above.
int SBC_SCAN_CARD();
// The voice processor's interrupt line (2, 3, 5 or 7), also put in _CT_INT_NUM; 0 none.
int SBC_SCAN_INT();
int SBC_DSP_RESET();

// FM chip at _CT_IO_ADDX + 8, with the built-in instruments.
int SBFD_INIT();
// The instrument table from now on: 16-byte records by program number (it must stay alive).
void SBFD_INSTRUMENT(std::span<const std::uint8_t> records);
// MIDI sense: channel in the low 4 bits, note 60 middle C, velocity 0 is off.
void SBFD_NOTE_ON(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity);
void SBFD_NOTE_OFF(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity);
void SBFD_PROGRAM_CHANGE(std::uint8_t channel, std::uint8_t program);
void SBFD_MUSIC_OFF();
void SBFD_RESET();

}  // namespace heshbon
