// Fuzzes LOAD_TUNE with any block, on the FM synthesizer or on the PC speaker. A refused
// block changes nothing: no state of the tune unit, no event. An accepted one plays for
// 3000 ticks with every voice inside its track.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "program/sound/kit.h"
#include "program/umusic/sequencer.h"
#include "support/test_machine.h"

namespace {

using namespace heshbon;

// Every variable the loader may write, byte for byte.
struct State {
  decltype(TRACK) track;
  decltype(EVENT_COUNT) event_count;
  decltype(POSITION) position;
  decltype(COUNTDOWN) countdown;
  decltype(CUR_NOTE) cur_note;
  decltype(TRANSPOSE) transpose;
  decltype(VELOCITY) velocity;
  decltype(ACCIDENTAL) accidental;
  std::uint8_t voice_count;
  double tempo;
  bool playing;

  static State now() {
    return {TRACK,    EVENT_COUNT, POSITION,    COUNTDOWN, CUR_NOTE,      TRANSPOSE,
            VELOCITY, ACCIDENTAL,  VOICE_COUNT, TEMPO,     PLAYING.load()};
  }
  bool operator==(const State& o) const {
    return std::memcmp(&track, &o.track, sizeof track) == 0 && event_count == o.event_count && position == o.position &&
           countdown == o.countdown && cur_note == o.cur_note && transpose == o.transpose && velocity == o.velocity &&
           accidental == o.accidental && voice_count == o.voice_count &&
           std::memcmp(&tempo, &o.tempo, sizeof tempo) == 0 && playing == o.playing;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  test::TestMachine m;
  PLAYING = false;
  SAVED_TIMER_VECTOR = nullptr;
  TEMPO = 1.0;
  VOICE_COUNT = 0;
  KIT_STARTUP();
  FM_ON = (data[0] & 1) != 0;
  const std::span<const std::uint8_t> block(data + 1, size - 1);

  // A tune loaded before, so that a refused block has something to leave alone.
  if (data[0] & 2) MANGIN3();
  const State before = State::now();
  const std::size_t events = m.host.events.size();
  if (!LOAD_TUNE(block)) {
    if (!(State::now() == before) || m.host.events.size() != events) std::abort();
    PLAYING = false;
    return 0;
  }
  if (!PLAYING || VOICE_COUNT < 1 || VOICE_COUNT > kTuneVoices || (!FM_ON && VOICE_COUNT != 1)) std::abort();
  for (int tick = 0; tick < 3000; ++tick) {
    TIMER_TICK();
    for (std::size_t v = 0; v < VOICE_COUNT; ++v)
      if (POSITION[v] < 1 || POSITION[v] > EVENT_COUNT[v] || EVENT_COUNT[v] > kTrackSlots) std::abort();
  }
  END_MANGINA();
  PLAYING = false;
  return 0;
}
