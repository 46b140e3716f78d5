/*
 * Plays tunes through the sequencer on an emulated machine and compares the recorded synthesizer,
 * speaker, timer and vector events with exact lists. MANGIN3 or LOAD_TUNE fills the per-voice
 * globals (POSITION, COUNTDOWN, CUR_NOTE and so on) and sets the timer, ticks then move the voices
 * on, and END_MANGINA followed by FINISH_MUSIC stops the tune and gives the vector back. Tests
 * that call ticks() step the tune without hooking the vector, while those about real time call
 * HOOK_TIMER and let machine time pass. forget_events() separates the phases of a test, so a list
 * holds just what happened since the last call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/crt.h"
#include "platform/system.h"
#include "program/umusic/tune_data.h"
#include "umusic_fixture.h"

namespace heshbon::test {
namespace {

using Sequencer = TuneTest;

// The duration byte is one less than the ticks the note lasts: N(60, 0) takes one tick, N(72, 1)
// two.
constexpr TuneEvent N(int note, int duration) {
  return {static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(duration)};
}
// Builds the same byte pair as N; it is the first byte's value that makes the sequencer read it as
// a control event. Control events take no time: a tick works through them until it meets a note or
// a rest. Operands are raw bytes, so a negative transposition is written in two's complement, 0xFE
// for -2.
constexpr TuneEvent C(int code, int operand) {
  return {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(operand)};
}
// Counts its duration as a note does: kRestEvent(1) is silent for two ticks.
constexpr TuneEvent kRestEvent(int duration) { return {kRestCode, static_cast<std::uint8_t>(duration)}; }

// ---- the title tune ----

TEST_F(Sequencer, TitleTuneFirstTickSetsUpEveryVoiceAndStartsItsNote) {
  // Must come before MANGIN3, because loading picks the number of voices from it: four on the
  // synthesizer, one on the speaker.
  FM_ON = true;
  MANGIN3();
  EXPECT_TRUE(PLAYING);
  EXPECT_EQ(VOICE_COUNT, 4);
  EXPECT_EQ(TEMPO, 2.0);
  EXPECT_EQ(m.host.lines("timer"), std::vector<std::string>{divisor(32767)});
  EXPECT_TRUE(fm().empty());  // nothing sounds before the first tick

  ticks(1);
  // Instruments 0, 10, 2, 39; every note transposed up 12; no note-off yet.
  EXPECT_EQ(fm(), (std::vector<std::string>{program(0, 0), note_on(0, 67, 96), program(1, 10), note_on(1, 67, 112),
                                            program(2, 2), note_on(2, 60, 80), program(3, 39), note_on(3, 64, 48)}));
}

// The voices hold different numbers of notes but equal lengths: 32 notes of 24 ticks make 768, and
// the melody's 77 notes add up to the same. If one voice were a tick longer, the voices would
// drift apart from the second pass on.
TEST_F(Sequencer, TitleTuneStartsAgainTogetherAfter768Ticks) {
  FM_ON = true;
  MANGIN3();
  ticks(768);
  const auto first_pass = fm();
  // 77 melody notes and 32 in each other voice, each released by the next but the first.
  EXPECT_EQ(std::count_if(first_pass.begin(), first_pass.end(),
                          [](const std::string& l) { return l.find("note_on") != std::string::npos; }),
            77 + 3 * 32);
  // The last note of each of the four voices is still held after tick 768, hence four note-offs
  // fewer than note-ons; tick 769 sends them.
  EXPECT_EQ(std::count_if(first_pass.begin(), first_pass.end(),
                          [](const std::string& l) { return l.find("note_off") != std::string::npos; }),
            77 + 3 * 32 - 4);
  // Each voice has three control events before its notes, so 3 + 77 = 80 and 3 + 32 = 35. The
  // positions stand at the end of the voices and the countdowns at 0: the return to the first
  // event happens on the next tick, not on the last tick of the old pass.
  EXPECT_EQ(POSITION, (std::array<std::uint8_t, 4>{80, 35, 35, 35}));
  EXPECT_EQ(COUNTDOWN, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));

  forget_events();
  ticks(1);
  EXPECT_EQ(fm(), (std::vector<std::string>{note_off(0, 60, 96), program(0, 0), note_on(0, 67, 96),     //
                                            note_off(1, 67, 112), program(1, 10), note_on(1, 67, 112),  //
                                            note_off(2, 60, 80), program(2, 2), note_on(2, 60, 80),     //
                                            note_off(3, 64, 48), program(3, 39), note_on(3, 64, 48)}));
  // Three control events and the first note have been read again.
  EXPECT_EQ(POSITION, (std::array<std::uint8_t, 4>{4, 4, 4, 4}));
}

TEST_F(Sequencer, TitleTuneOnTheSpeakerPlaysTheMelodyAlone) {
  MANGIN3();
  EXPECT_EQ(VOICE_COUNT, 1);
  ticks(65);
  EXPECT_TRUE(fm().empty());  // program and velocity events change nothing audible
  // 55/23 55/23 55/7 52/7 60/7, an octave up: 67 (784 Hz) for 56 ticks, 64 for 8, then 72.
  std::vector<std::string> expected(56, tone(784));
  // The durations 23, 23 and 7 last 24 + 24 + 8 = 56 ticks on the same pitch, so no change of tone
  // marks where one note ends and the next begins.
  expected.insert(expected.end(), 8, tone(659));
  expected.push_back(tone(1047));
  EXPECT_EQ(speaker(), expected);
}

// ---- events of a hand-made tune ----

TEST_F(Sequencer, ControlEventsRestsAndShortNotesOnTheSynthesizer) {
  // An accidental applies to the pitch class after transposition: 72 - 2 = 70, and 70 mod 12 = 10,
  // the class made sharp here. Transposition is set, not added up, or the second pass would start
  // at 69 instead of 71. The second voice's 7 ticks against the first one's 6 show that each voice
  // starts again on its own.
  FM_ON = true;
  ASSERT_TRUE(LOAD_TUNE(tune_block({
      {C(0xFE, 100), C(0xF9, 0xFE), C(0xFB, 10), C(0x80, 5),  // velocity, down 2, A# sharp, skipped
       N(72, 1), kRestEvent(1), C(0xFA, 3), N(65, 0), C(0xFC, 10), N(72, 0)},
      {C(0xFD, 7), N(60, 6)},  // default velocity 64, no transposition
  })));

  const std::vector<std::vector<std::string>> expected_per_tick = {
      {note_on(0, 71, 100), program(1, 7), note_on(1, 60, 64)},  // 72-2 = 70, sharp: 71
      {},
      {note_off(0, 71, 100)},  // the rest releases the note and starts nothing
      {},
      {note_on(0, 62, 100)},                        // nothing to release after a rest; 65-2 = 63, flat: 62
      {note_off(0, 62, 100), note_on(0, 70, 100)},  // operand 0: one tick; natural again
      {note_off(0, 70, 100), note_on(0, 71, 100)},  // the track starts again, sharp again
      {note_off(1, 60, 64), program(1, 7), note_on(1, 60, 64)},
  };
  for (std::size_t t = 0; t < expected_per_tick.size(); ++t) {
    forget_events();
    ticks(1);
    EXPECT_EQ(fm(), expected_per_tick[t]) << "tick " << t + 1;
  }
}

// The second voice is loaded from a valid block but never heard, as the speaker has one voice. A
// note that follows another directly gets no tone(0) in between; silence is set once, when a rest
// begins.
TEST_F(Sequencer, RestsAndShortNotesOnTheSpeaker) {
  ASSERT_TRUE(LOAD_TUNE(tune_block({{N(60, 1), kRestEvent(1), N(62, 0)}, {N(40, 5)}})));
  EXPECT_EQ(VOICE_COUNT, 1);
  const std::vector<std::vector<std::string>> expected_per_tick = {
      {tone(523)}, {tone(523)},  // the tone is set again on each tick of a note
      {tone(0)},   {},           // silent through the rest
      {tone(587)},               // its own tone on its first tick
      {tone(523)},
  };
  for (std::size_t t = 0; t < expected_per_tick.size(); ++t) {
    forget_events();
    ticks(1);
    EXPECT_EQ(speaker(), expected_per_tick[t]) << "tick " << t + 1;
  }
  EXPECT_TRUE(fm().empty());
}

// 255 is the longest voice a one-byte position can step through. The position has to reach 255 and
// then go back to the first event, without overflowing on the way. The last note is 255 mod 100 =
// 55, which the next tick releases before it starts note 1.
TEST_F(Sequencer, AVoiceOf255EventsStartsAgainAtItsFirst) {
  FM_ON = true;
  std::vector<TuneEvent> voice;
  for (int i = 1; i <= 255; ++i) voice.push_back(N(i % 100, 0));
  ASSERT_TRUE(LOAD_TUNE(tune_block({voice})));
  ticks(255);
  EXPECT_EQ(POSITION[0], 255);
  forget_events();
  ticks(1);
  EXPECT_EQ(fm(), (std::vector<std::string>{note_off(0, 55, 64), note_on(0, 1, 64)}));
  EXPECT_EQ(POSITION[0], 1);
}

// Loading starts the tune, so PLAYING is cleared by hand; the voice then has to stay at position 0
// although its note is due.
TEST_F(Sequencer, TheHandlerDoesNothingWhileNoTunePlays) {
  FM_ON = true;
  ASSERT_TRUE(LOAD_TUNE(tune_block({{N(60, 0)}})));
  PLAYING = false;
  ticks(3);
  EXPECT_TRUE(fm().empty());
  EXPECT_EQ(POSITION[0], 0);
}

// ---- loading ----

TEST_F(Sequencer, BlocksOutsideTheFormatAreRefusedAndChangeNothing) {
  // One voice with one note, the smallest valid block. Changing byte 0 alters its voice count and
  // changing byte 7 its first voice's event count, while the data behind them stays as it was.
  const auto good = tune_block({{N(60, 0)}});
  auto with = [&](std::size_t at, std::uint8_t value) {
    auto b = good;
    b[at] = value;
    return b;
  };
  // A voice has to end on a note or rest, since a tick reads on through control events until it
  // finds one and would run past the end. Pitch classes index the 12 entries of ACCIDENTAL, so 12
  // is the first value outside.
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"empty", {}},
      {"header cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + 6)},
      {"no voices", with(0, 0)},
      {"five voices", tune_block({{N(60, 0)}, {N(60, 0)}, {N(60, 0)}, {N(60, 0)}, {N(60, 0)}})},
      {"event counts cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + 8)},
      {"four voices, one count", with(0, 4)},
      {"voice without events", with(7, 0)},
      {"256 events", tune_block({std::vector<TuneEvent>(256, N(60, 0))})},
      {"events cut short", with(7, 2)},
      {"ends on a control event", tune_block({{N(60, 0), C(0xFE, 90)}})},
      {"only control events", tune_block({{C(0xFD, 1)}})},
      {"sharp of pitch class 12", tune_block({{C(0xFB, 12), N(60, 0)}})},
      {"flat of pitch class 200", tune_block({{C(0xFA, 200), N(60, 0)}})},
      {"natural of pitch class 12", tune_block({{C(0xFC, 12), N(60, 0)}})},
      {"second voice broken", tune_block({{N(60, 0)}, {N(60, 0), C(0xF9, 2)}})},
  };
  for (const auto& [name, block] : cases) {
    // A count that the one-voice blocks would replace, so a refused block that had written
    // anything to it would show.
    VOICE_COUNT = 3;
    TEMPO = 1.0;
    forget_events();
    EXPECT_FALSE(LOAD_TUNE(block)) << name;
    EXPECT_FALSE(PLAYING) << name;
    EXPECT_EQ(VOICE_COUNT, 3) << name;
    EXPECT_TRUE(all().empty()) << name;  // the timer is left alone
  }
}

// The tick between the two loads leaves a transposition, a sharp and velocities other than 64
// behind; without it the checks after the second load would pass even if nothing were reset. The
// event counts include control events: 3 and 2.
TEST_F(Sequencer, LoadingIgnoresBytesAfterTheLastVoiceAndResetsTheVoices) {
  FM_ON = true;
  auto block = tune_block({{C(0xF9, 5), C(0xFB, 3), N(60, 9)}, {C(0xFE, 1), N(60, 0)}});
  block.insert(block.end(), {1, 2, 3});
  ASSERT_TRUE(LOAD_TUNE(block));
  ticks(1);
  ASSERT_EQ(TRANSPOSE[0], 5);
  ASSERT_EQ(ACCIDENTAL[0][3], 1);
  PLAYING = false;
  ASSERT_TRUE(LOAD_TUNE(block));
  EXPECT_EQ(EVENT_COUNT[0], 3);
  EXPECT_EQ(EVENT_COUNT[1], 2);
  for (int v = 0; v < 2; ++v) {
    EXPECT_EQ(POSITION[v], 0);
    EXPECT_EQ(COUNTDOWN[v], 0);
    EXPECT_EQ(CUR_NOTE[v], 0);
    EXPECT_EQ(TRANSPOSE[v], 0);
    EXPECT_EQ(VELOCITY[v], 64);
    EXPECT_EQ(ACCIDENTAL[v], (std::array<std::int8_t, 12>{}));
  }
}

// The first byte is the exponent with a bias of 129, the other five a 39-bit fraction, lowest byte
// first, with the sign in the top bit of the last. For 10.0, 0x84 gives 2^3 = 8, and 0x20 in the
// last byte adds a quarter: 8 * 1.25.
TEST(Real48, Values) {
  struct Case {
    std::array<std::uint8_t, 6> bytes;
    double value;
  };
  const Case cases[] = {
      {{0x82, 0, 0, 0, 0, 0}, 2.0},
      {{0x81, 0, 0, 0, 0, 0}, 1.0},
      {{0x80, 0, 0, 0, 0, 0}, 0.5},
      {{0x82, 0, 0, 0, 0, 0x40}, 3.0},
      {{0x81, 0, 0, 0, 0, 0x80}, -1.0},
      {{0x81, 0x01, 0, 0, 0, 0}, 1.0 + std::ldexp(1.0, -39)},  // lowest fraction bit
      {{0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 2.0 - std::ldexp(1.0, -39)},
      {{0x00, 0x12, 0x34, 0x56, 0x78, 0x9A}, 0.0},  // exponent 0 is zero, whatever follows
      {{0x84, 0, 0, 0, 0, 0x20}, 10.0},
  };
  for (const Case& c : cases) EXPECT_EQ(real48_value(c.bytes), c.value) << c.value;
}

// ---- timer ----

TEST_F(Sequencer, TimerDivisorsForRates) {
  // Rates of 1.0 and below, zero and negative ones included, all give 65535, so a tune can't run
  // slower than the standard rate. The faster rates are fixed to the exact count because 65535 /
  // rate, simply cut off, would give 16383 for 4.0, and with halves rounded up 32768 for 2.0.
  const std::pair<double, int> cases[] = {{2.0, 32767},  {1.0, 65535}, {0.5, 65535}, {0.0, 65535},
                                          {-3.0, 65535}, {3.0, 21845}, {4.0, 16384}, {1.5, 43690}};
  for (const auto& [rate, expected] : cases) {
    forget_events();
    SET_TIMER0(rate);
    EXPECT_EQ(m.host.lines("timer"), std::vector<std::string>{divisor(expected)}) << rate;
    EXPECT_EQ(m.machine.timer().divisor(), static_cast<std::uint32_t>(expected)) << rate;
  }
}

TEST_F(Sequencer, TimerIsSetWithItsControlWordFirst) {
  // Without a control word, the low byte of 32767 (0xFF) would be taken as the high byte of this
  // count, giving 0xFF12, and the high byte would be left over as half of another.
  PortOut(0x40, 0x12);  // a stray byte leaves the count half written
  forget_events();
  SET_TIMER0(2.0);
  EXPECT_EQ(m.host.lines("timer"), std::vector<std::string>{divisor(32767)});
}

// Checks the time of every tick against the emulated clock, from the tempo bytes in the block to
// the sound.
TEST_F(Sequencer, TicksComeAtTheTimerRateOfTheTempo) {
  struct Case {
    std::uint8_t tempo[6];
    std::uint64_t clocks_per_tick;
  };
  const Case cases[] = {
      {{0x82, 0, 0, 0, 0, 0}, 32767},     // 2.0
      {{0x80, 0, 0, 0, 0, 0}, 65535},     // 0.5: the standard rate
      {{0x00, 0, 0, 0, 0, 0}, 65535},     // 0 counts as 1.0
      {{0x82, 0, 0, 0, 0, 0x80}, 65535},  // -2.0 as well
  };
  for (const Case& c : cases) {
    TestMachine tm;
    reset_tune_state();
    HOOK_TIMER();
    // Moves the start away from time zero, so the ticks have to be counted from the moment loading
    // sets the timer.
    Delay(7);
    const std::uint64_t start = platform::samples_to_clocks(tm.host.t);
    ASSERT_TRUE(LOAD_TUNE(tune_block({{N(60, 0)}}, c.tempo)));
    tm.host.sleep_until(platform::clocks_to_samples(start + 40 * c.clocks_per_tick));
    // Every tick starts a note on the speaker, so the tones mark the tick times.
    std::vector<std::uint64_t> times, expected;
    for (const Recorded& r : tm.host.events)
      if (r.kind == "speaker") times.push_back(r.t);
    // Each time is converted from the total of clocks since the start; adding up rounded sample
    // counts would drift over 40 ticks.
    for (std::uint64_t k = 1; k <= 40; ++k)
      expected.push_back(platform::clocks_to_samples(start + k * c.clocks_per_tick));
    EXPECT_EQ(times, expected) << c.clocks_per_tick;
    PLAYING = false;
  }
}

// ---- stopping and giving back ----

TEST_F(Sequencer, StoppingAndReleasingTwiceEndsInTheSameState) {
  FM_ON = true;
  HOOK_TIMER();
  MANGIN3();
  m.host.sleep_until(platform::ms_to_samples(2000));  // some 72 ticks into the tune
  // The first tick alone records eight events, so more than eight means that the hooked handler
  // has gone on playing.
  ASSERT_GT(fm().size(), 8u);
  const auto playing_notes = CUR_NOTE;

  // The first note-offs and divisor come from END_MANGINA, the rest from FINISH_MUSIC. CUR_NOTE,
  // VELOCITY and FM_ON keep their values through both, which is why every later round sends the
  // same events again.
  std::vector<std::string> expected;
  for (int v = 0; v < 4; ++v)
    expected.push_back(note_off(v, playing_notes[static_cast<std::size_t>(v)], VELOCITY[static_cast<std::size_t>(v)]));
  expected.push_back(divisor(65535));
  expected.push_back(vector_event("saved"));
  for (int v = 0; v < 4; ++v)
    expected.push_back(note_off(v, playing_notes[static_cast<std::size_t>(v)], VELOCITY[static_cast<std::size_t>(v)]));
  // The release ends with the card's voice processor reset (the card at 220h answers).
  expected.insert(expected.end(),
                  {fm_op("music_off"), fm_op("reset"), divisor(65535), card_event("dsp_reset", "220", 0)});

  for (int round = 1; round <= 3; ++round) {
    forget_events();
    END_MANGINA();
    FINISH_MUSIC();
    EXPECT_EQ(all(), expected) << "round " << round;
    EXPECT_FALSE(PLAYING);
    EXPECT_EQ(TEMPO, 1.0);
    EXPECT_EQ(CUR_NOTE, playing_notes);
    EXPECT_EQ(m.machine.timer().divisor(), 65535u);
    EXPECT_EQ(GetIntVec(0x1C), platform::bios_user_tick);
    EXPECT_TRUE(FM_ON);
  }
  // The tune is silent from now on.
  forget_events();
  m.host.sleep_until(m.host.t + platform::ms_to_samples(1000));
  EXPECT_TRUE(all().empty());
}

// With FM_ON false, both calls silence the speaker, and FINISH_MUSIC sends nothing to the
// synthesizer or the card.
TEST_F(Sequencer, StoppingOnTheSpeakerSilencesIt) {
  HOOK_TIMER();
  MANGIN3();
  m.host.sleep_until(platform::ms_to_samples(500));
  for (int round = 1; round <= 2; ++round) {
    forget_events();
    END_MANGINA();
    FINISH_MUSIC();
    EXPECT_EQ(all(), (std::vector<std::string>{tone(0), divisor(65535), vector_event("saved"), tone(0)}))
        << "round " << round;
  }
}

// END_MANGINA alone leaves the vector on TIMER_TICK, so the interrupt still reaches the handler,
// which has to do nothing.
TEST_F(Sequencer, StoppedButHookedTheHandlerStaysSilent) {
  FM_ON = true;
  HOOK_TIMER();
  MANGIN3();
  m.host.sleep_until(platform::ms_to_samples(500));
  END_MANGINA();
  forget_events();
  m.host.sleep_until(m.host.t + platform::ms_to_samples(1000));
  EXPECT_TRUE(all().empty());
  EXPECT_EQ(GetIntVec(0x1C), TIMER_TICK);
}

// An address that differs from both the BIOS handler and TIMER_TICK, so restoring the saved vector
// can be told from setting a fixed one.
void other_handler() {}

TEST_F(Sequencer, OnlyAVectorThatWasSavedIsPutBack) {
  SetIntVec(0x1C, other_handler);
  FINISH_MUSIC();  // before HOOK_TIMER: nothing to give back
  EXPECT_EQ(GetIntVec(0x1C), other_handler);
  EXPECT_TRUE(m.host.lines("vector").empty());

  HOOK_TIMER();
  // If the second call saved the current vector, it would save TIMER_TICK, and FINISH_MUSIC would
  // then put the tune's handler back instead of other_handler.
  HOOK_TIMER();  // our own handler is never the one to put back
  EXPECT_EQ(GetIntVec(0x1C), TIMER_TICK);
  EXPECT_EQ(SAVED_TIMER_VECTOR, other_handler);
  FINISH_MUSIC();
  EXPECT_EQ(GetIntVec(0x1C), other_handler);
  EXPECT_EQ(m.host.lines("vector"),
            (std::vector<std::string>{vector_event("tune"), vector_event("tune"), vector_event("saved")}));
}

// Note 57 is 440 Hz, twelve notes double the frequency, and the result is rounded to the nearest
// hertz: note 72 is 1046.5 Hz and gives 1047, note 65 is 698.46 Hz and gives 698.
TEST(NoteFrequency, SpeakerTones) {
  const std::pair<int, unsigned> cases[] = {{57, 440}, {60, 523},  {62, 587}, {64, 659}, {65, 698},
                                            {67, 784}, {72, 1047}, {45, 220}, {69, 880}};
  for (const auto& [note, hz] : cases) EXPECT_EQ(NOTE_FREQUENCY(static_cast<std::uint8_t>(note)), hz) << note;
}

}  // namespace
}  // namespace heshbon::test
