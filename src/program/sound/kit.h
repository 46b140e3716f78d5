// The sound-card kit interface: card functions (SBC_), the disk voice driver (CTVD_),
// the FM-music functions (SBFD_) and the kit variables (_CT_). Result codes are 0 for
// success unless said otherwise.
//
// The kit talks to the card through its ports (PortIn/PortOut at _CT_IO_ADDX), as a
// kit talks to hardware. The voice driver plays a clip from the card's interrupt, on
// the machine's audio side, and the tune calls the FM functions from the timer
// interrupt: those two may run while the program's own thread is in a kit call.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

namespace heshbon {

// The card's base I/O port and interrupt line (0x220 and 7 after KIT_STARTUP).
inline std::uint16_t _CT_IO_ADDX = 0x220;
inline std::uint16_t _CT_INT_NUM = 7;
// Non-zero from a successful CTVD_OUTPUT until the clip has ended, then 0. The driver
// writes it from the card's interrupt: read it afresh every time.
inline std::atomic<std::uint16_t> _CT_VOICE_STATUS{0};

// The kit's start-up: port 220h, interrupt 7, the voice driver not started, the FM
// functions on their built-in instruments.
void KIT_STARTUP();

// Probes the card at _CT_IO_ADDX: bit 1 C/MS chips, 2 FM chip, 4 voice processor; 0 none.
int SBC_CHECK_CARD();
// Tries 0x220 to 0x260 by 0x10, then 0x210, up to the first that answers; result as above.
int SBC_SCAN_CARD();
// The voice processor's interrupt line (2, 3, 5 or 7), also put in _CT_INT_NUM; 0 none.
int SBC_SCAN_INT();
// Resets the voice processor at _CT_IO_ADDX: 0 when it answered, 1 when not.
int SBC_DSP_RESET();

// The disk voice driver. Its error codes (CTVD_DRV_ERROR): 0 none, 1 no memory for
// the buffer, 2 busy, 3 read failed, 4 write failed, 5 seek failed, 6 disk full, 7 not
// a VOC voice file, 8 not started. CTVD_EXT_ERROR gives the DOS error that came with
// 1, 3, 4 or 5, else 0.
//
// Starts the driver on _CT_IO_ADDX and _CT_INT_NUM with a disk buffer of units x 4 KB
// (1 to 16), speaker output on. 1: no memory for that buffer; 2: already started; 8:
// no voice processor answers at the port or the line is not 2, 3, 5 or 7.
int CTVD_INIT(std::uint16_t units);
// Speaker output on (1) or off (0).
int CTVD_SPEAKER(std::uint16_t on);
// Plays the VOC voice file open at a DOS handle in the background, streaming it from
// the handle through the disk buffer. 0: playing (_CT_VOICE_STATUS non-zero until it
// ends); else the error code (2 a clip plays already, 3 the first read failed, 7 not
// a voice file, 8 not started). A clip that ends on an error leaves its code.
int CTVD_OUTPUT(std::uint16_t handle);
// Ends the output; the status returns to 0 once it has stopped.
int CTVD_STOP();
// Holds the output and resumes it.
int CTVD_PAUSE();
int CTVD_CONTINUE();
// Leaves the clip's repeat loop at once (1) or after the current pass (0).
int CTVD_BREAK_LOOP(std::uint16_t mode);
// Stops any output, switches the speaker output off and gives back what CTVD_INIT took.
int CTVD_TERMINATE();
int CTVD_DRV_ERROR();
int CTVD_EXT_ERROR();

// FM chip at _CT_IO_ADDX + 8 (the port is taken now), with the built-in instruments;
// 0 when the chip answered, 1 when not. Times its wait with timer 0, which it leaves
// at the standard rate.
int SBFD_INIT();
// The instrument table from now on: 16-byte records by program number (it must stay
// alive). A program beyond the table plays the built-in instrument.
void SBFD_INSTRUMENT(std::span<const std::uint8_t> records);
// MIDI sense: channel in the low 4 bits (0 to 8 sound), note 60 middle C and 69 the A
// of 440 Hz, velocity 0 is off. An FM call made while another is in progress (from
// the timer interrupt) returns at once without effect.
void SBFD_NOTE_ON(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity);
void SBFD_NOTE_OFF(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity);
void SBFD_PROGRAM_CHANGE(std::uint8_t channel, std::uint8_t program);
// Every channel's note off (each dies away as its instrument releases).
void SBFD_MUSIC_OFF();
// Silence at once, the defaults and the built-in instruments; the table is forgotten.
void SBFD_RESET();

}  // namespace heshbon
