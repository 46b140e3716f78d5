// The kit's disk voice driver: plays a VOC clip from an open DOS handle, streaming it
// through its disk buffer. The buffer is split in two halves; the card plays one
// (8-bit DMA transfers from it at the piece's rate) while the other waits filled. At
// the end of each transfer the card's interrupt starts the waiting half and refills
// the one just played from the file, so a clip of any length costs the buffer only.
//
// The driver's state is shared by the program's calls and the card's interrupt (on
// the audio side), under one lock. The program's side never waits while it holds the
// lock. Requests that must reach the playing clip at its own time (stop, leaving a
// loop at once) are left for the interrupt, which the card is asked to raise.
#include <mutex>
#include <vector>

#include "format/voc_reader.h"
#include "platform/system.h"
#include "program/sound/kit.h"
#include "program/sound/kit_io.h"

namespace heshbon::kit {

namespace {

using format::ByteSource;
using format::VocPiece;
using format::VocReader;
using format::VoiceRate;
using platform::Event;

constexpr std::size_t kUnit = 4096;
constexpr std::uint16_t kMaxUnits = 16;  // 64 KB, one DMA page
constexpr int kDma = 1;
constexpr std::uint16_t kDspReadStatus = 0xE;

// The clip, read from its DOS handle.
class DosSource final : public ByteSource {
 public:
  explicit DosSource(std::uint16_t handle = 0) : handle_(handle) {}
  std::optional<std::size_t> read(std::span<std::uint8_t> buf, int& error) override {
    const long got = DosRead(handle_, buf, error);
    if (got < 0) return std::nullopt;
    return static_cast<std::size_t>(got);
  }
  bool seek(std::uint64_t offset, int& error) override { return DosSeek(handle_, offset, error); }

 private:
  std::uint16_t handle_;
};

struct Half {
  std::span<std::uint8_t> memory;
  std::size_t count = 0;  // bytes waiting to be played; 0: empty
  VoiceRate rate{};
  bool in_loop = false;
  std::uint32_t pass = 0;
};

struct Driver {
  std::mutex mutex;
  bool started = false;
  std::uint16_t port = 0x220;
  std::uint16_t irq = 7;
  std::vector<std::uint8_t> buffer;
  platform::InterruptHandler saved_vector = nullptr;
  int error = 0;
  int dos_error = 0;

  // The clip.
  bool active = false;
  DosSource source;
  VocReader reader;
  bool reader_done = false;
  int end_error = 0;  // the error the reader ended on, reported when the clip ends
  int end_dos_error = 0;
  Half halves[2];
  int playing = 0;
  bool stop_request = false;
  bool break_request = false;
  bool rate_set = false;
  VoiceRate dsp_rate;
};

Driver g_driver;

void emit_voice(Event e) { ReportEvent(e); }

// Fills a half from the reader (empty when the clip has no more).
void fill(Driver& d, Half& h) {
  h.count = 0;
  if (d.reader_done) return;
  const VocPiece p = d.reader.next(h.memory);
  switch (p.kind) {
    case VocPiece::kSound:
    case VocPiece::kSilence:
      h.count = p.count;
      h.rate = p.rate;
      h.in_loop = p.in_loop;
      h.pass = p.pass;
      break;
    case VocPiece::kPending:
      // The reader's work for this call ran out on blocks without sound: one silent
      // sample keeps the interrupts coming until it finds some.
      h.memory[0] = 128;
      h.count = 1;
      h.rate = d.rate_set ? d.dsp_rate : p.rate;
      h.in_loop = p.in_loop;
      h.pass = p.pass;
      break;
    case VocPiece::kEnd: d.reader_done = true; break;
    case VocPiece::kError:
      d.reader_done = true;
      d.end_error = p.error;
      d.end_dos_error = p.dos_error;
      break;
  }
}

void start(Driver& d, int which) {
  Half& h = d.halves[which];
  DmaSetup(kDma, std::span<const std::uint8_t>(h.memory.data(), h.count));
  if (!d.rate_set || !(h.rate == d.dsp_rate)) {
    if (h.rate.time_constant) {
      dsp_write(d.port, 0x40);
      dsp_write(d.port, static_cast<std::uint8_t>(h.rate.value));
    } else {
      dsp_write(d.port, 0x41);
      dsp_write(d.port, static_cast<std::uint8_t>(h.rate.value >> 8));
      dsp_write(d.port, static_cast<std::uint8_t>(h.rate.value));
    }
    d.dsp_rate = h.rate;
    d.rate_set = true;
  }
  const auto last = static_cast<std::uint32_t>(h.count - 1);
  dsp_write(d.port, 0x14);
  dsp_write(d.port, static_cast<std::uint8_t>(last));
  dsp_write(d.port, static_cast<std::uint8_t>(last >> 8));
  d.playing = which;
}

void finish(Driver& d, int error, int dos_error) {
  d.active = false;
  d.error = error;
  d.dos_error = dos_error;
  _CT_VOICE_STATUS.store(0);
  SetVoiceSounding(false);
  emit_voice(Event(platform::EventKind::kVoice).str("op", "end").num("result", error));
}

// The transfer of the playing half is over: the other half plays on, and the one just
// played is filled again.
void advance(Driver& d) {
  const int done = d.playing, next = 1 - done;
  d.halves[done].count = 0;
  if (d.halves[next].count == 0) {
    finish(d, d.end_error, d.end_dos_error);
    return;
  }
  start(d, next);
  fill(d, d.halves[done]);
}

// Leaving the repeat loop at once: what is buffered of its body is dropped, and the
// reader skips the rest of it.
void break_now(Driver& d) {
  d.reader.break_loop(true);
  const int other = 1 - d.playing;
  if (d.halves[other].in_loop) d.halves[other].count = 0;
  if (!d.halves[d.playing].in_loop) {
    if (d.halves[other].count == 0) fill(d, d.halves[other]);
    if (DmaRemaining(kDma) == 0) advance(d);
    return;
  }
  d.halves[d.playing].count = 0;
  if (d.halves[other].count == 0) fill(d, d.halves[other]);
  if (d.halves[other].count == 0) {
    dsp_write(d.port, 0xD0);
    finish(d, d.end_error, d.end_dos_error);
    return;
  }
  start(d, other);  // replaces the transfer that was playing
  fill(d, d.halves[1 - other]);
}

// The card's interrupt.
void voice_interrupt() {
  Driver& d = g_driver;
  std::lock_guard lock(d.mutex);
  PortIn(d.port + kDspReadStatus);  // acknowledge the card
  PortOut(0x20, 0x20);              // end of interrupt
  if (!d.active) return;
  if (d.stop_request) {
    dsp_write(d.port, 0xD0);
    finish(d, 0, 0);
    return;
  }
  if (d.break_request) {
    d.break_request = false;
    break_now(d);
    return;
  }
  if (DmaRemaining(kDma) == 0) advance(d);
}

// Leaving the repeat loop after the pass being played: the reader, which runs ahead,
// may be in a later pass already; what it has of that pass is dropped.
void break_after_pass(Driver& d) {
  const Half& now = d.halves[d.playing];
  Half& other = d.halves[1 - d.playing];
  const bool other_later = other.count > 0 && other.in_loop && other.pass != now.pass;
  const bool reader_later = d.reader.in_loop() && d.reader.pass() != now.pass;
  if (!now.in_loop || (!other_later && !reader_later)) {
    d.reader.break_loop(false);
    return;
  }
  d.reader.break_loop(true);
  if (other_later) fill(d, other);
}

// Asks for the interrupt, to serve a request at the clip's own time.
void raise(Driver& d) { dsp_write(d.port, 0xF2); }

int not_started(Driver& d) {
  d.error = 8;
  d.dos_error = 0;
  return 8;
}

}  // namespace

void voice_driver_startup() {
  Driver& d = g_driver;
  std::lock_guard lock(d.mutex);
  d.started = false;
  d.active = false;
  d.buffer = {};
  d.error = d.dos_error = 0;
}

}  // namespace heshbon::kit

namespace heshbon {

using kit::g_driver;
using platform::Event;

int CTVD_INIT(std::uint16_t units) {
  kit::Driver& d = g_driver;
  int result = 0;
  {
    std::lock_guard lock(d.mutex);
    const std::uint16_t port = _CT_IO_ADDX, irq = _CT_INT_NUM;
    if (d.started) {
      result = 2;
    } else if (units == 0 || units > kit::kMaxUnits) {
      result = 1;
    } else if ((irq != 2 && irq != 3 && irq != 5 && irq != 7) || !kit::dsp_reset(port)) {
      result = 8;
    } else {
      d.buffer.assign(units * kit::kUnit, 128);
      const std::size_t half = d.buffer.size() / 2;
      d.halves[0] = kit::Half{std::span(d.buffer).first(half)};
      d.halves[1] = kit::Half{std::span(d.buffer).subspan(half)};
      d.port = port;
      d.irq = irq;
      d.saved_vector = GetIntVec(0x08 + irq);
      SetIntVec(0x08 + irq, kit::voice_interrupt);
      d.rate_set = false;
      d.active = false;
      d.started = true;
      kit::dsp_write(port, 0xD1);  // speaker output on
    }
    d.error = result;
    d.dos_error = 0;
  }
  kit::emit_voice(Event(platform::EventKind::kVoice).str("op", "init").num("arg", units).num("result", result));
  return result;
}

int CTVD_SPEAKER(std::uint16_t on) {
  kit::Driver& d = g_driver;
  std::lock_guard lock(d.mutex);
  if (!d.started) return kit::not_started(d);
  kit::dsp_write(d.port, on ? 0xD1 : 0xD3);
  kit::emit_voice(Event(platform::EventKind::kVoice).str("op", "speaker").flag("on", on != 0));
  return 0;
}

int CTVD_OUTPUT(std::uint16_t handle) {
  kit::Driver& d = g_driver;
  std::lock_guard lock(d.mutex);
  const std::string file = DosHandleName(handle);
  auto refuse = [&](int error, int dos_error) {
    d.error = error;
    d.dos_error = dos_error;
    kit::emit_voice(Event(platform::EventKind::kVoice).str("op", "output").str("file", file).num("result", error));
    return error;
  };
  if (!d.started) return refuse(8, 0);
  if (d.active) return refuse(2, 0);
  d.source = kit::DosSource(handle);
  if (const int r = d.reader.start(d.source); r != 0) return refuse(r, d.reader.dos_error());
  d.reader_done = false;
  d.end_error = d.end_dos_error = 0;
  d.stop_request = d.break_request = false;
  d.rate_set = false;  // a reset of the voice processor since the last clip forgot the rate
  kit::fill(d, d.halves[0]);
  if (d.halves[0].count == 0 && d.end_error != 0) return refuse(d.end_error, d.end_dos_error);
  d.error = d.dos_error = 0;
  kit::emit_voice(Event(platform::EventKind::kVoice).str("op", "output").str("file", file).num("result", 0));
  if (d.halves[0].count == 0) {  // a clip without sound ends at once
    kit::finish(d, 0, 0);
    return 0;
  }
  kit::fill(d, d.halves[1]);
  d.active = true;
  _CT_VOICE_STATUS.store(1);
  SetVoiceSounding(true);
  kit::start(d, 0);
  return 0;
}

int CTVD_STOP() {
  kit::Driver& d = g_driver;
  std::lock_guard lock(d.mutex);
  if (!d.started) return kit::not_started(d);
  kit::emit_voice(Event(platform::EventKind::kVoice).str("op", "stop"));
  if (d.active && !d.stop_request) {
    d.stop_request = true;
    kit::raise(d);
  }
  return 0;
}

int CTVD_PAUSE() {
  kit::Driver& d = g_driver;
  std::lock_guard lock(d.mutex);
  if (!d.started) return kit::not_started(d);
  kit::emit_voice(Event(platform::EventKind::kVoice).str("op", "pause"));
  if (d.active) {
    kit::dsp_write(d.port, 0xD0);
    SetVoiceSounding(false);
  }
  return 0;
}

int CTVD_CONTINUE() {
  kit::Driver& d = g_driver;
  std::lock_guard lock(d.mutex);
  if (!d.started) return kit::not_started(d);
  kit::emit_voice(Event(platform::EventKind::kVoice).str("op", "continue"));
  if (d.active) {
    kit::dsp_write(d.port, 0xD4);
    SetVoiceSounding(true);
  }
  return 0;
}

int CTVD_BREAK_LOOP(std::uint16_t mode) {
  kit::Driver& d = g_driver;
  std::lock_guard lock(d.mutex);
  if (!d.started) return kit::not_started(d);
  kit::emit_voice(Event(platform::EventKind::kVoice).str("op", "break_loop").num("arg", mode));
  if (!d.active) return 0;
  if (mode == 0) {
    kit::break_after_pass(d);
    return 0;
  }
  const bool looping = d.reader.in_loop() || (d.halves[0].count > 0 && d.halves[0].in_loop) ||
                       (d.halves[1].count > 0 && d.halves[1].in_loop);
  if (looping && !d.break_request) {
    d.break_request = true;
    kit::raise(d);
  }
  return 0;
}

int CTVD_TERMINATE() {
  kit::Driver& d = g_driver;
  {
    std::lock_guard lock(d.mutex);
    if (!d.started) {
      kit::not_started(d);
      kit::emit_voice(Event(platform::EventKind::kVoice).str("op", "terminate").num("result", 8));
      return 8;
    }
    if (d.active && !d.stop_request) {
      d.stop_request = true;
      kit::raise(d);
    }
  }
  // The card's interrupt ends the output; give it up to a second.
  for (int i = 0; i < 1000 && _CT_VOICE_STATUS.load() != 0; ++i) WaitTimer0(1193);
  std::lock_guard lock(d.mutex);
  kit::dsp_write(d.port, 0xD3);  // speaker output off
  SetIntVec(0x08 + d.irq, d.saved_vector);
  // The buffer goes back unless the card might still be reading it.
  if (!d.active) d.buffer = {};
  d.started = false;
  d.error = d.dos_error = 0;
  kit::emit_voice(Event(platform::EventKind::kVoice).str("op", "terminate").num("result", 0));
  return 0;
}

int CTVD_DRV_ERROR() {
  std::lock_guard lock(g_driver.mutex);
  return g_driver.error;
}

int CTVD_EXT_ERROR() {
  std::lock_guard lock(g_driver.mutex);
  return g_driver.dos_error;
}

}  // namespace heshbon
