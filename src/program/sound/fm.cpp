// The kit's FM-music functions: MIDI channels, notes and programs on the FM chip's
// nine melodic channels, one note per channel.
#include <algorithm>
#include <array>

#include "platform/system.h"
#include "program/sound/fm_map.h"
#include "program/sound/kit.h"
#include "program/sound/kit_io.h"

namespace heshbon::kit {

namespace {

using platform::Event;

constexpr int kChannels = 9;
constexpr std::size_t kRecord = 16;
// The modulator operator of each channel; its carrier is 3 further on.
constexpr std::array<std::uint8_t, kChannels> kModulator = {0, 1, 2, 8, 9, 10, 16, 17, 18};

// The frequency numbers of the twelve pitch classes from C, in the block of their
// octave (note / 12 - 1): round(440 x 2^(15.25 + pc / 12) / 49716), so that A (pc 9)
// is 580 and, in block 4, 440 Hz.
constexpr std::array<std::uint16_t, 12> kFnum = {345, 365, 387, 410, 435, 460, 488, 517, 547, 580, 615, 651};

// The attenuation of each velocity in 0.75 dB steps: round(40 log10(127 / v) / 0.75),
// at most 63.
constexpr std::array<std::uint8_t, 128> kVelocityAttenuation = {
    63, 63, 63, 63, 63, 63, 63, 63, 63, 61, 59, 57, 55, 53, 51, 49, 48, 47, 45, 44, 43, 42, 41, 40, 39, 38,
    37, 36, 35, 34, 33, 33, 32, 31, 31, 30, 29, 29, 28, 27, 27, 26, 26, 25, 25, 24, 24, 23, 23, 22, 22, 21,
    21, 20, 20, 19, 19, 19, 18, 18, 17, 17, 17, 16, 16, 16, 15, 15, 14, 14, 14, 13, 13, 13, 13, 12, 12, 12,
    11, 11, 11, 10, 10, 10, 10, 9,  9,  9,  8,  8,  8,  8,  7,  7,  7,  7,  6,  6,  6,  6,  6,  5,  5,  5,
    5,  4,  4,  4,  4,  4,  3,  3,  3,  3,  3,  2,  2,  2,  2,  2,  1,  1,  1,  1,  1,  0,  0,  0};

// The built-in instrument every program plays until a table is given (and beyond its
// end): a soft, plucked tone. Layout: 20h, 40h, 60h, 80h, E0h for the modulator and
// the carrier in turn, then C0h.
constexpr std::array<std::uint8_t, kRecord> kBuiltIn = {0x01, 0x01, 0x4F, 0x00, 0xF1, 0xD2, 0x53, 0x74,
                                                        0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00};

struct Channel {
  bool loaded = false;             // an instrument is in the channel's registers
  std::uint8_t carrier_level = 0;  // the instrument's 40h byte for the carrier
  int note = -1;                   // the note sounding, -1 none
  std::uint8_t b0 = 0;             // block and high frequency bits of the last note
};

struct Fm {
  std::uint16_t port = 0x228;
  std::span<const std::uint8_t> table;
  std::array<Channel, kChannels> channels{};
};
Fm g_fm;

void write(std::uint8_t reg, std::uint8_t value) { fm_write(g_fm.port, reg, value); }

std::span<const std::uint8_t> record_of(std::uint8_t program) {
  const std::size_t at = static_cast<std::size_t>(program) * kRecord;
  if (at + kRecord <= g_fm.table.size()) return g_fm.table.subspan(at, kRecord);
  return kBuiltIn;
}

void load(int c, std::span<const std::uint8_t> r) {
  const auto op = static_cast<std::uint8_t>(kModulator[static_cast<std::size_t>(c)]);
  const auto car = static_cast<std::uint8_t>(op + 3);
  write(0x20 + op, r[0]);
  write(0x20 + car, r[1]);
  write(0x40 + op, r[2]);
  write(0x40 + car, r[3]);
  write(0x60 + op, r[4]);
  write(0x60 + car, r[5]);
  write(0x80 + op, r[6]);
  write(0x80 + car, r[7]);
  write(0xE0 + op, r[8]);
  write(0xE0 + car, r[9]);
  write(static_cast<std::uint8_t>(0xC0 + c), r[10]);
  Channel& ch = g_fm.channels[static_cast<std::size_t>(c)];
  ch.carrier_level = r[3];
  ch.loaded = true;
}

void key_off(int c) {
  Channel& ch = g_fm.channels[static_cast<std::size_t>(c)];
  write(static_cast<std::uint8_t>(0xB0 + c), ch.b0);
  ch.note = -1;
}

void all_off() {
  for (int c = 0; c < kChannels; ++c) key_off(c);
}

// Silences a channel at once: a note that is still dying away after its key-off would
// go on for as long as its instrument's release lasts (seconds, for some). Both
// operators go to the highest attenuation and the fastest release; the frequency is
// kept, so that what is left fades without a jump. The channel then holds no
// instrument until it is given one.
void silence(int c) {
  Channel& ch = g_fm.channels[static_cast<std::size_t>(c)];
  const auto op = static_cast<std::uint8_t>(kModulator[static_cast<std::size_t>(c)]);
  const auto car = static_cast<std::uint8_t>(op + 3);
  key_off(c);
  write(0x40 + op, 0x3F);
  write(0x40 + car, 0x3F);
  write(0x80 + op, 0x0F);
  write(0x80 + car, 0x0F);
  ch = Channel{};
}

// Power-on defaults: waveform select allowed, no rhythm, every channel silent and on
// the built-in instrument, which is put in its registers when it first sounds (loading
// it now would let a dying note ring out with it).
void defaults() {
  write(0x01, 0x20);
  write(0x08, 0x00);
  write(0xBD, 0x00);
  g_fm.table = {};
  for (int c = 0; c < kChannels; ++c) silence(c);
}

}  // namespace

FmFrequency fm_frequency(std::uint8_t note) {
  int block = note / 12 - 1;
  unsigned fnum = kFnum[note % 12];
  for (; block < 0; ++block) fnum = (fnum + 1) / 2;
  for (; block > 7; --block) fnum *= 2;
  return {static_cast<std::uint16_t>(std::min(fnum, 1023u)), static_cast<std::uint8_t>(block)};
}

std::uint8_t fm_carrier_level(std::uint8_t instrument_level, std::uint8_t velocity) {
  const unsigned attenuation = (instrument_level & 0x3Fu) + kVelocityAttenuation[velocity & 0x7F];
  return static_cast<std::uint8_t>((instrument_level & 0xC0u) | std::min(attenuation, 63u));
}

void fm_startup() {
  g_fm = Fm{};
  g_fm_busy.store(false);
}

}  // namespace heshbon::kit

namespace heshbon {

using namespace kit;
using platform::Event;

int SBFD_INIT() {
  const FmGuard guard;
  if (!guard) return 1;
  g_fm.port = static_cast<std::uint16_t>(_CT_IO_ADDX + 8);
  const bool found = fm_detect(g_fm.port);
  defaults();
  ReportEvent(Event(platform::EventKind::kFm).str("op", "init"));
  return found ? 0 : 1;
}

void SBFD_INSTRUMENT(std::span<const std::uint8_t> records) {
  const FmGuard guard;
  if (!guard) return;
  g_fm.table = records;
  ReportEvent(Event(platform::EventKind::kFm).str("op", "instrument"));
}

void SBFD_NOTE_ON(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity) {
  const FmGuard guard;
  if (!guard) return;
  ReportEvent(
      Event(platform::EventKind::kFm).str("op", "note_on").num("ch", channel).num("note", note).num("vel", velocity));
  const int c = channel & 0x0F;
  if (c >= kChannels || note > 127) return;
  Channel& ch = g_fm.channels[static_cast<std::size_t>(c)];
  if (ch.note >= 0) key_off(c);  // the channel's note ends where the next begins
  if (velocity == 0) return;
  if (!ch.loaded) load(c, kBuiltIn);
  const FmFrequency f = fm_frequency(note);
  const auto car = static_cast<std::uint8_t>(kModulator[static_cast<std::size_t>(c)] + 3);
  write(0x40 + car, fm_carrier_level(ch.carrier_level, velocity));
  write(static_cast<std::uint8_t>(0xA0 + c), static_cast<std::uint8_t>(f.fnum & 0xFF));
  ch.b0 = static_cast<std::uint8_t>((f.block << 2) | (f.fnum >> 8));
  write(static_cast<std::uint8_t>(0xB0 + c), static_cast<std::uint8_t>(0x20 | ch.b0));
  ch.note = note;
}

void SBFD_NOTE_OFF(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity) {
  const FmGuard guard;
  if (!guard) return;
  ReportEvent(
      Event(platform::EventKind::kFm).str("op", "note_off").num("ch", channel).num("note", note).num("vel", velocity));
  const int c = channel & 0x0F;
  if (c < kChannels && g_fm.channels[static_cast<std::size_t>(c)].note == note) key_off(c);
}

void SBFD_PROGRAM_CHANGE(std::uint8_t channel, std::uint8_t program) {
  const FmGuard guard;
  if (!guard) return;
  ReportEvent(Event(platform::EventKind::kFm).str("op", "program").num("ch", channel).num("prog", program));
  const int c = channel & 0x0F;
  if (c < kChannels) load(c, record_of(program));
}

void SBFD_MUSIC_OFF() {
  const FmGuard guard;
  if (!guard) return;
  ReportEvent(Event(platform::EventKind::kFm).str("op", "music_off"));
  all_off();
}

void SBFD_RESET() {
  const FmGuard guard;
  if (!guard) return;
  ReportEvent(Event(platform::EventKind::kFm).str("op", "reset"));
  all_off();
  defaults();
}

}  // namespace heshbon
