// The title-tune sequencer. Timer 0 runs at the tune's tempo times the standard rate of
// 18.2 Hz, and the user timer-tick handler advances every voice of the tune on each
// tick: one MIDI channel per voice on the FM synthesizer, or the first voice alone on
// the PC speaker.
//
// Tune block: byte 0 the voice count V (1 to 4); bytes 1-6 the tempo as a 6-byte real;
// then V little-endian words, the event count of each voice (1 to 255); then the events
// of the voices back to back, two bytes each (code, operand). Codes 0-127 are notes and
// 255 a rest, lasting operand + 1 ticks; 254 velocity, 253 program, 252 natural, 251
// sharp, 250 flat (pitch class 0-11), 249 transpose (signed semitones); 128-248 are
// skipped. A voice's last event must be a note or a rest.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "platform/runtime_error.h"

namespace heshbon {

inline constexpr int kTuneVoices = 4;
inline constexpr int kTrackSlots = 256;
inline constexpr std::uint8_t kRestCode = 255;

inline constexpr std::uint8_t kCodeVelocity = 254;
inline constexpr std::uint8_t kCodeProgram = 253;
inline constexpr std::uint8_t kCodeNatural = 252;
inline constexpr std::uint8_t kCodeSharp = 251;
inline constexpr std::uint8_t kCodeFlat = 250;
inline constexpr std::uint8_t kCodeTranspose = 249;

struct TuneEvent {
  std::uint8_t code = 0;
  std::uint8_t operand = 0;
};

// Playback state, one entry per voice (the voice is also its MIDI channel). TRACK[v]
// holds event 1 at index 0; POSITION counts events from 1, 0 before the first.
inline std::array<std::array<TuneEvent, kTrackSlots>, kTuneVoices> TRACK{};
inline std::array<std::uint16_t, kTuneVoices> EVENT_COUNT{};
inline std::array<std::uint8_t, kTuneVoices> POSITION{};
inline std::array<std::uint8_t, kTuneVoices> COUNTDOWN{};  // ticks left after the first
inline std::array<std::uint8_t, kTuneVoices> CUR_NOTE{};   // 255 during a rest
inline std::array<std::int8_t, kTuneVoices> TRANSPOSE{};
inline std::array<std::uint8_t, kTuneVoices> VELOCITY{};
inline std::array<std::array<std::int8_t, 12>, kTuneVoices> ACCIDENTAL{};  // by pitch class

inline std::uint8_t VOICE_COUNT = 0;  // forced to 1 on the speaker
inline double TEMPO = 1.0;            // 1.0 while no tune plays
// Read by the timer handler, which on a threaded host runs beside the program.
inline std::atomic<bool> PLAYING{false};
inline bool FM_ON = false;  // false: the PC speaker plays voice 0
// The user timer-tick vector found by HOOK_TIMER; null until then.
inline platform::InterruptHandler SAVED_TIMER_VECTOR = nullptr;

// The value of a 6-byte real: exponent byte (bias 129, 0 for zero), then a 39-bit
// fraction from its least significant byte, with the sign in the top bit of byte 5.
double real48_value(std::span<const std::uint8_t, 6> bytes);

// Timer 0 at rate x 18.2 Hz; rates of 1.0 or less give the standard divisor 65535.
void SET_TIMER0(double rate);
// Saves the user timer-tick vector and installs TIMER_TICK in it.
void HOOK_TIMER();

// Loads a tune block and starts it at its tempo. A block that is cut short or breaks
// the limits of the format is refused as a whole: nothing changes and false is returned.
bool LOAD_TUNE(std::span<const std::uint8_t> tune);
// Starts the title tune.
void MANGIN3();

// The user timer-tick handler: one sequencer step while a tune plays.
void TIMER_TICK();
void PLAY_STEP();

void VOICE_NOTE_ON(int v);
void VOICE_NOTE_OFF(int v);
void ALL_NOTES_OFF();
// The speaker frequency of note n in Hz; note 57 is 440 Hz.
unsigned NOTE_FREQUENCY(std::uint8_t n);

// Stops the tune and puts timer 0 back at the standard rate; the handler stays.
void END_MANGINA();
// Gives the timer-tick vector back and releases the synthesizer or the speaker.
void FINISH_MUSIC();

}  // namespace heshbon
