// The FM functions: notes, velocities and programs on the chip's registers, the busy
// guard, and the sound they make on the card.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/crt.h"
#include "platform/machine.h"
#include "program/sound/fm_map.h"
#include "program/sound/kit.h"
#include "support/test_machine.h"

namespace heshbon {
namespace {

using kit::FmFrequency;
using platform::CardConfig;

TEST(FmMap, NotesInMidiNumbering) {
  struct Case {
    std::uint8_t note;
    FmFrequency f;
  };
  const Case cases[] = {
      {69, {580, 4}},  // 440 Hz = 580 x 49716 / 2^16
      {57, {580, 3}},   {81, {580, 5}},   {60, {345, 4}}, {72, {345, 5}},
      {71, {651, 4}},   {12, {345, 0}},   {0, {173, 0}},  // below block 0 the number halves
      {114, {976, 7}},                                    // octave 8 on the top block, doubled
      {119, {1023, 7}}, {127, {1023, 7}},                 // beyond the chip's range: its highest
  };
  for (const Case& c : cases) EXPECT_EQ(kit::fm_frequency(c.note), c.f) << int(c.note);
  // Every note of the chip's range is within a cent or so of its pitch.
  for (int n = 12; n <= 114; ++n) {
    const FmFrequency f = kit::fm_frequency(static_cast<std::uint8_t>(n));
    const double hz = f.fnum * 49716.0 / (1 << (20 - f.block));
    EXPECT_NEAR(std::log2(hz / 440.0) * 1200.0, (n - 69) * 100.0, 5.0) << n;
  }
}

TEST(FmMap, VelocityIsAddedToTheCarriersAttenuation) {
  struct Case {
    std::uint8_t level, velocity, want;
  };
  const Case cases[] = {
      {0x00, 127, 0x00}, {0x00, 64, 0x10}, {0x00, 1, 0x3F},  {0x05, 64, 0x15},
      {0x80, 127, 0x80}, {0x80, 64, 0x90}, {0xC0, 32, 0xE0}, {0x3A, 40, 0x3F},  // at most 63, the KSL bits kept
  };
  for (const Case& c : cases) EXPECT_EQ(kit::fm_carrier_level(c.level, c.velocity), c.want) << int(c.velocity);
}

// An FM chip that only records its register writes (and answers no reads, so the
// detection finds none).
class Recorder final : public platform::PortDevice {
 public:
  bool port_out(std::uint16_t port, std::uint8_t value) override {
    if (port == 0x228) address = value;
    if (port == 0x229) {
      writes.emplace_back(address, value);
      if (on_write) on_write();
    }
    return port == 0x228 || port == 0x229;
  }
  bool port_in(std::uint16_t, std::uint8_t&) override { return false; }
  std::uint8_t address = 0;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> writes;
  void (*on_write)() = nullptr;
  std::uint8_t last(std::uint8_t reg) const {
    for (auto it = writes.rbegin(); it != writes.rend(); ++it)
      if (it->first == reg) return it->second;
    return 0xEE;
  }
};

struct FmFixture {
  FmFixture() : m(".", {}, CardConfig{false}) {
    m.machine.plug(&chip);
    KIT_STARTUP();
    _CT_IO_ADDX = 0x220;
    SBFD_INIT();
    chip.writes.clear();
  }
  test::TestMachine m;
  Recorder chip;
};

// Program 1 of the table: a record that differs in every byte.
constexpr std::array<std::uint8_t, 32> kTable = {0x21, 0x11, 0x4C, 0x00, 0xF1, 0xF2, 0x63, 0x72, 0x00, 0x00, 0x04,
                                                 0,    0,    0,    0,    0,    0xE1, 0x61, 0x27, 0x85, 0x53, 0x54,
                                                 0x8A, 0x57, 0x01, 0x02, 0x0E, 0,    0,    0,    0,    0};

TEST(FmFunctions, ProgramNoteOnAndOffWriteTheChannelsRegisters) {
  FmFixture f;
  SBFD_INSTRUMENT(kTable);
  SBFD_PROGRAM_CHANGE(4, 1);  // channel 4: modulator operator 9, carrier 12
  const std::vector<std::pair<std::uint8_t, std::uint8_t>> program = {
      {0x29, 0xE1}, {0x2C, 0x61}, {0x49, 0x27}, {0x4C, 0x85}, {0x69, 0x53}, {0x6C, 0x54},
      {0x89, 0x8A}, {0x8C, 0x57}, {0xE9, 0x01}, {0xEC, 0x02}, {0xC4, 0x0E}};
  EXPECT_EQ(f.chip.writes, program);
  f.chip.writes.clear();
  SBFD_NOTE_ON(4, 69, 64);
  const std::vector<std::pair<std::uint8_t, std::uint8_t>> on = {{0x4C, 0x95}, {0xA4, 0x44}, {0xB4, 0x32}};
  EXPECT_EQ(f.chip.writes, on);
  f.chip.writes.clear();
  SBFD_NOTE_OFF(4, 70, 64);  // not the note that sounds
  EXPECT_TRUE(f.chip.writes.empty());
  SBFD_NOTE_OFF(4, 69, 64);
  EXPECT_EQ(f.chip.writes, (std::vector<std::pair<std::uint8_t, std::uint8_t>>{{0xB4, 0x12}}));
  EXPECT_EQ(f.m.host.lines("fm"), (std::vector<std::string>{
                                      R"(fm,"op":"init")",
                                      R"(fm,"op":"instrument")",
                                      R"(fm,"op":"program","ch":4,"prog":1)",
                                      R"(fm,"op":"note_on","ch":4,"note":69,"vel":64)",
                                      R"(fm,"op":"note_off","ch":4,"note":70,"vel":64)",
                                      R"(fm,"op":"note_off","ch":4,"note":69,"vel":64)",
                                  }));
}

TEST(FmFunctions, AProgramBeyondTheTablePlaysTheBuiltInInstrument) {
  FmFixture f;
  SBFD_PROGRAM_CHANGE(0, 0);  // no table yet: built in
  const auto built_in = f.chip.writes;
  SBFD_INSTRUMENT(kTable);
  for (std::uint8_t program : {2, 40, 255}) {
    f.chip.writes.clear();
    SBFD_PROGRAM_CHANGE(0, program);
    EXPECT_EQ(f.chip.writes, built_in) << int(program);
  }
  f.chip.writes.clear();
  SBFD_PROGRAM_CHANGE(0, 0);
  EXPECT_EQ(f.chip.last(0x20), 0x21);
}

TEST(FmFunctions, ChannelsBeyondTheChipAndVelocityZeroDoNotSound) {
  FmFixture f;
  SBFD_NOTE_ON(9, 60, 100);
  SBFD_NOTE_ON(15, 60, 100);
  SBFD_NOTE_ON(0, 200, 100);
  EXPECT_TRUE(f.chip.writes.empty());
  SBFD_NOTE_ON(0x12, 60, 100);  // channel 2: the low four bits
  EXPECT_EQ(f.chip.last(0xB2), 0x31);
  SBFD_NOTE_ON(2, 60, 0);  // velocity 0 is off
  EXPECT_EQ(f.chip.last(0xB2), 0x11);
}

void interrupting_call() { SBFD_NOTE_ON(1, 72, 100); }

TEST(FmFunctions, ACallDuringAnotherReturnsWithoutEffect) {
  FmFixture f;
  f.chip.on_write = interrupting_call;  // as if the timer interrupt came between two writes
  SBFD_NOTE_ON(0, 60, 100);
  f.chip.on_write = nullptr;
  for (const auto& w : f.chip.writes) EXPECT_NE(w.first, 0xB1);
  EXPECT_EQ(f.m.host.lines("fm").size(), 2u);  // init and the first note only
  SBFD_NOTE_ON(1, 72, 100);                    // once the first call is over, the next one works
  EXPECT_EQ(f.chip.last(0xB1), 0x35);
}

TEST(FmFunctions, MusicOffAndResetSilenceEveryChannel) {
  FmFixture f;
  for (std::uint8_t c = 0; c < 9; ++c) SBFD_NOTE_ON(c, 60, 100);
  SBFD_MUSIC_OFF();
  for (std::uint8_t c = 0; c < 9; ++c) EXPECT_EQ(f.chip.last(static_cast<std::uint8_t>(0xB0 + c)) & 0x20, 0) << int(c);
  SBFD_NOTE_ON(3, 60, 100);
  SBFD_RESET();
  EXPECT_EQ(f.chip.last(0xB3) & 0x20, 0);
  EXPECT_EQ(f.chip.last(0xBD), 0x00);
}

// The loudest sample of the recorded sound from sample `from` (of the recording) to `to`.
std::int32_t peak(const std::vector<std::int16_t>& a, std::size_t from, std::size_t to) {
  std::int32_t p = 0;
  for (std::size_t i = from; i < to && i < a.size(); ++i) p = std::max<std::int32_t>(p, std::abs(a[i]));
  return p;
}

TEST(FmFunctions, ResetSilencesNotesThatAreStillDyingAway) {
  test::TestMachine m;
  KIT_STARTUP();
  ASSERT_EQ(SBFD_INIT(), 0);
  SBFD_INSTRUMENT(kTable);  // program 0 releases slowly, over seconds
  m.host.record_audio = true;
  for (std::uint8_t c = 0; c < 4; ++c) {
    SBFD_PROGRAM_CHANGE(c, 0);
    SBFD_NOTE_ON(c, static_cast<std::uint8_t>(60 + 4 * c), 64);
  }
  Delay(300);
  const std::size_t stop = m.host.audio.size();
  SBFD_MUSIC_OFF();
  SBFD_RESET();
  Delay(300);
  const auto& a = m.host.audio;
  const std::size_t ms = platform::ms_to_samples(1);
  const std::int32_t playing = peak(a, stop - 100 * ms, stop);
  ASSERT_GT(playing, 500);
  EXPECT_LT(peak(a, stop + 20 * ms, a.size()), playing / 50);  // silent within a few milliseconds
  // The channels play the built-in instrument from then on.
  SBFD_NOTE_ON(0, 69, 127);
  const std::size_t on = m.host.audio.size();
  Delay(100);
  EXPECT_GT(peak(m.host.audio, on, m.host.audio.size()), 500);
}

TEST(FmFunctions, InitFindsTheCardsChipAndItSounds) {
  test::TestMachine m;
  KIT_STARTUP();
  EXPECT_EQ(SBFD_INIT(), 0);
  EXPECT_EQ(m.machine.timer().divisor(), 65536u);  // timed with timer 0, left at the standard rate
  m.host.record_audio = true;
  SBFD_PROGRAM_CHANGE(0, 0);
  SBFD_NOTE_ON(0, 69, 127);
  Delay(100);
  SBFD_NOTE_OFF(0, 69, 127);
  Delay(1000);
  const auto& a = m.host.audio;
  std::int32_t early = 0, late = 0;
  for (std::size_t i = 0; i < platform::ms_to_samples(100); ++i) early = std::max<std::int32_t>(early, std::abs(a[i]));
  for (std::size_t i = a.size() - 4800; i < a.size(); ++i) late = std::max<std::int32_t>(late, std::abs(a[i]));
  EXPECT_GT(early, 500);
  EXPECT_LT(late, early / 10);  // released
  // Without a chip at the port, init reports it.
  test::TestMachine none(".", {}, CardConfig{true, 0x220, 7, false});
  KIT_STARTUP();
  EXPECT_EQ(SBFD_INIT(), 1);
}

}  // namespace
}  // namespace heshbon
