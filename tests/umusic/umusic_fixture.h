// Shared pieces of the title-tune tests: a machine with the tune unit's state put back
// to program start, tune blocks built from events, and the event lines to expect.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "program/sound/kit.h"
#include "program/umusic/sequencer.h"
#include "support/test_machine.h"

namespace heshbon::test {

class TuneTest : public ::testing::Test {
 protected:
  explicit TuneTest(std::vector<std::string> params = {}) : m(".", std::move(params)) { reset_tune_state(); }
  ~TuneTest() override { PLAYING = false; }

  static void reset_tune_state() {
    PLAYING = false;
    FM_ON = false;
    SAVED_TIMER_VECTOR = nullptr;
    TEMPO = 1.0;
    VOICE_COUNT = 0;
    KIT_STARTUP();
  }

  // Runs the timer handler n times, as n timer interrupts would.
  static void ticks(int n) {
    for (int i = 0; i < n; ++i) TIMER_TICK();
  }

  std::vector<std::string> fm() const { return m.host.lines("fm"); }
  std::vector<std::string> speaker() const { return m.host.lines("speaker"); }
  void forget_events() { m.host.events.clear(); }
  // Every recorded event, in order, as "kind fields" lines.
  std::vector<std::string> all() const {
    std::vector<std::string> out;
    for (const Recorded& r : m.host.events) out.push_back(r.kind + r.fields);
    return out;
  }

  TestMachine m;
};

inline constexpr std::uint8_t kTempo2[6] = {0x82, 0, 0, 0, 0, 0};

// A tune block: voice count, tempo, the event counts and the events of each voice.
inline std::vector<std::uint8_t> tune_block(const std::vector<std::vector<TuneEvent>>& voices,
                                            const std::uint8_t (&tempo)[6] = kTempo2) {
  std::vector<std::uint8_t> b{static_cast<std::uint8_t>(voices.size())};
  b.insert(b.end(), tempo, tempo + 6);
  for (const auto& v : voices) {
    b.push_back(static_cast<std::uint8_t>(v.size() & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v.size() >> 8));
  }
  for (const auto& v : voices)
    for (TuneEvent e : v) {
      b.push_back(e.code);
      b.push_back(e.operand);
    }
  return b;
}

inline std::string note_on(int ch, int note, int vel) {
  return "fm,\"op\":\"note_on\",\"ch\":" + std::to_string(ch) + ",\"note\":" + std::to_string(note) +
         ",\"vel\":" + std::to_string(vel);
}
inline std::string note_off(int ch, int note, int vel) {
  return "fm,\"op\":\"note_off\",\"ch\":" + std::to_string(ch) + ",\"note\":" + std::to_string(note) +
         ",\"vel\":" + std::to_string(vel);
}
inline std::string program(int ch, int prog) {
  return "fm,\"op\":\"program\",\"ch\":" + std::to_string(ch) + ",\"prog\":" + std::to_string(prog);
}
inline std::string fm_op(const std::string& op) { return "fm,\"op\":\"" + op + "\""; }
inline std::string tone(int hz) { return "speaker,\"hz\":" + std::to_string(hz); }
inline std::string divisor(int d) { return "timer,\"divisor\":" + std::to_string(d); }
inline std::string card_event(const std::string& op, const std::string& port, int result) {
  return "card,\"op\":\"" + op + "\",\"port\":\"" + port + "\",\"result\":" + std::to_string(result);
}
inline std::string vector_event(const std::string& handler) {
  return "vector,\"int\":\"1c\",\"handler\":\"" + handler + "\"";
}

}  // namespace heshbon::test
