#include "program/umusic/sequencer.h"

#include <cmath>
#include <cstdlib>

#include "platform/crt.h"
#include "platform/system.h"
#include "program/sound/kit.h"
#include "program/umusic/tune_data.h"

namespace heshbon {

namespace {

constexpr int kUserTickInterrupt = 0x1C;
constexpr std::size_t kHeaderSize = 7;     // voice count and tempo
constexpr std::uint16_t kMaxEvents = 255;  // POSITION is an 8-bit counter

// On a threaded host the timer handler runs beside the program. The program's load and
// stop steps take this gate before they touch the voices, so that a step already under
// way finishes first (and starts no note after the stop). The handler never waits for
// the gate: it leaves the tick out when the program holds it, which happens only while
// the tune is being loaded or stopped.
std::atomic_flag g_voices_busy;

class VoicesGate {
 public:
  VoicesGate() {
    while (g_voices_busy.test_and_set(std::memory_order_acquire)) g_voices_busy.wait(true, std::memory_order_relaxed);
  }
  ~VoicesGate() {
    g_voices_busy.clear(std::memory_order_release);
    g_voices_busy.notify_all();
  }
  VoicesGate(const VoicesGate&) = delete;
  VoicesGate& operator=(const VoicesGate&) = delete;
};

void report_vector(const char* handler) {
  ReportEvent(platform::Event(platform::EventKind::kVector).str("int", "1c").str("handler", handler));
}

bool is_control(std::uint8_t code) { return code >= 128 && code != kRestCode; }

bool is_pitch_class_event(std::uint8_t code) { return code == kCodeNatural || code == kCodeSharp || code == kCodeFlat; }

std::uint16_t word_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Whether a block holds a whole tune within the limits the sequencer relies on: 1 to 4
// voices, 1 to 255 events in each, all of them inside the block, pitch classes 0 to 11,
// and every voice ending on a note or a rest (so that the run of control events before
// a note never leaves the track).
bool tune_fits(std::span<const std::uint8_t> tune) {
  if (tune.size() < kHeaderSize) return false;
  const std::size_t voices = tune[0];
  if (voices < 1 || voices > kTuneVoices) return false;
  std::size_t at = kHeaderSize + 2 * voices;
  if (tune.size() < at) return false;
  for (std::size_t k = 0; k < voices; ++k) {
    const std::size_t count = word_at(tune, kHeaderSize + 2 * k);
    if (count < 1 || count > kMaxEvents) return false;
    if ((tune.size() - at) / 2 < count) return false;
    for (std::size_t e = 0; e < count; ++e)
      if (is_pitch_class_event(tune[at + 2 * e]) && tune[at + 2 * e + 1] > 11) return false;
    if (is_control(tune[at + 2 * (count - 1)])) return false;
    at += 2 * count;
  }
  return true;
}

void apply_control(int v, TuneEvent e) {
  switch (e.code) {
    case kCodeVelocity: VELOCITY[v] = e.operand; break;
    case kCodeProgram:
      if (FM_ON) SBFD_PROGRAM_CHANGE(static_cast<std::uint8_t>(v), e.operand);
      break;
    case kCodeNatural:
    case kCodeSharp:
    case kCodeFlat:
      if (e.operand < 12) ACCIDENTAL[v][e.operand] = e.code == kCodeSharp ? 1 : e.code == kCodeFlat ? -1 : 0;
      break;
    case kCodeTranspose: TRANSPOSE[v] = static_cast<std::int8_t>(e.operand); break;
    default: break;  // 128 to 248 mean nothing
  }
}

}  // namespace

double real48_value(std::span<const std::uint8_t, 6> bytes) {
  if (bytes[0] == 0) return 0.0;
  std::uint64_t fraction = bytes[5] & 0x7Fu;
  for (int i = 4; i >= 1; --i) fraction = (fraction << 8) | bytes[static_cast<std::size_t>(i)];
  const double value = std::ldexp(1.0 + std::ldexp(static_cast<double>(fraction), -39), bytes[0] - 129);
  return (bytes[5] & 0x80) != 0 ? -value : value;
}

void SET_TIMER0(double rate) {
  std::uint16_t divisor = 0xFFFF;
  if (rate > 1.0) {
    // 18.20675974671 Hz is the standard rate, 1193180 / 65535.
    const double count = 1193180.0 / (18.20675974671 * rate);
    divisor = static_cast<std::uint16_t>(static_cast<std::uint64_t>(std::llround(count)) & 0xFFFF);
  }
  PortOut(0x43, 0x36);  // channel 0, low byte then high byte, square wave
  PortOut(0x40, static_cast<std::uint8_t>(divisor & 0xFF));
  PortOut(0x40, static_cast<std::uint8_t>(divisor >> 8));
}

void HOOK_TIMER() {
  const platform::InterruptHandler current = GetIntVec(kUserTickInterrupt);
  // Hooked twice, the handler found is our own: the one to give back stays the first.
  if (current != TIMER_TICK) SAVED_TIMER_VECTOR = current;
  SetIntVec(kUserTickInterrupt, TIMER_TICK);
  report_vector("tune");
}

bool LOAD_TUNE(std::span<const std::uint8_t> tune) {
  if (!tune_fits(tune)) return false;
  {
    VoicesGate gate;
    VOICE_COUNT = tune[0];
    TEMPO = real48_value(tune.subspan<1, 6>());
    if (TEMPO <= 0.0) TEMPO = 1.0;
    std::size_t at = kHeaderSize + 2 * std::size_t{VOICE_COUNT};
    for (std::size_t k = 0; k < VOICE_COUNT; ++k) EVENT_COUNT[k] = word_at(tune, kHeaderSize + 2 * k);
    for (std::size_t k = 0; k < VOICE_COUNT; ++k) {
      for (std::size_t e = 0; e < EVENT_COUNT[k]; ++e) TRACK[k][e] = {tune[at + 2 * e], tune[at + 2 * e + 1]};
      at += 2 * std::size_t{EVENT_COUNT[k]};
    }
    if (!FM_ON) VOICE_COUNT = 1;
    for (std::size_t v = 0; v < VOICE_COUNT; ++v) {
      VELOCITY[v] = 64;
      POSITION[v] = 0;
      COUNTDOWN[v] = 0;
      CUR_NOTE[v] = 0;
      TRANSPOSE[v] = 0;
      ACCIDENTAL[v].fill(0);
    }
  }
  SET_TIMER0(TEMPO);
  PLAYING.store(true, std::memory_order_release);
  return true;
}

void MANGIN3() { LOAD_TUNE(TITLE_TUNE); }

void TIMER_TICK() {
  if (!PLAYING.load(std::memory_order_acquire)) return;
  if (g_voices_busy.test_and_set(std::memory_order_acquire)) return;
  if (PLAYING.load(std::memory_order_relaxed)) PLAY_STEP();
  g_voices_busy.clear(std::memory_order_release);
  g_voices_busy.notify_all();
}

void PLAY_STEP() {
  for (int v = 0; v < VOICE_COUNT && v < kTuneVoices; ++v) {
    if (COUNTDOWN[v] != 0) {
      --COUNTDOWN[v];
      // The speaker's tone is set again on every tick of a note.
      if (!FM_ON && CUR_NOTE[v] != kRestCode) Sound(NOTE_FREQUENCY(CUR_NOTE[v]));
      continue;
    }
    // The event has run out: release its note and go on to the next note or rest.
    if (POSITION[v] != 0 && CUR_NOTE[v] != kRestCode && FM_ON) VOICE_NOTE_OFF(v);
    unsigned pos = POSITION[v] + 1u;
    if (pos > EVENT_COUNT[v]) pos = 1;
    // A loaded track ends on a note or a rest, so this stops inside it.
    while (pos <= EVENT_COUNT[v] && is_control(TRACK[v][pos - 1].code)) {
      apply_control(v, TRACK[v][pos - 1]);
      ++pos;
    }
    POSITION[v] = static_cast<std::uint8_t>(pos);
    const TuneEvent e = TRACK[v][pos - 1];
    COUNTDOWN[v] = e.operand;
    if (e.code == kRestCode) {
      CUR_NOTE[v] = kRestCode;
      if (!FM_ON) NoSound();
    } else {
      const auto n = static_cast<std::uint8_t>(e.code + TRANSPOSE[v]);
      CUR_NOTE[v] = static_cast<std::uint8_t>(n + ACCIDENTAL[v][n % 12]);
      VOICE_NOTE_ON(v);
    }
  }
}

void VOICE_NOTE_ON(int v) {
  if (FM_ON)
    SBFD_NOTE_ON(static_cast<std::uint8_t>(v), CUR_NOTE[v], VELOCITY[v]);
  else
    Sound(NOTE_FREQUENCY(CUR_NOTE[v]));  // the new tone starts on the note's own tick
}

void VOICE_NOTE_OFF(int v) { SBFD_NOTE_OFF(static_cast<std::uint8_t>(v), CUR_NOTE[v], VELOCITY[v]); }

void ALL_NOTES_OFF() {
  if (FM_ON) {
    for (int v = 0; v < kTuneVoices; ++v) VOICE_NOTE_OFF(v);
  } else {
    NoSound();
  }
}

unsigned NOTE_FREQUENCY(std::uint8_t n) {
  const int k = static_cast<std::int8_t>(static_cast<std::uint8_t>(n - 57));
  double r = 1.0;
  for (int i = 0; i < std::abs(k); ++i) r *= 1.05946309436;  // the twelfth root of 2
  if (k < 0) r = 1.0 / r;
  return static_cast<unsigned>(std::lround(440.0 * r));
}

void END_MANGINA() {
  PLAYING.store(false, std::memory_order_release);
  {
    VoicesGate gate;
    ALL_NOTES_OFF();
  }
  TEMPO = 1.0;
  SET_TIMER0(1.0);
}

void FINISH_MUSIC() {
  // Without HOOK_TIMER there is nothing to give back.
  if (SAVED_TIMER_VECTOR != nullptr) {
    SetIntVec(kUserTickInterrupt, SAVED_TIMER_VECTOR);
    report_vector("saved");
  }
  {
    VoicesGate gate;
    ALL_NOTES_OFF();
  }
  if (FM_ON) {
    SBFD_MUSIC_OFF();
    SBFD_RESET();
    SET_TIMER0(1.0);
    SBC_DSP_RESET();  // its result does not matter here
  }
}

}  // namespace heshbon
