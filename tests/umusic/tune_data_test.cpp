/*
 * Checks two constant tables byte by byte, without playing anything: the title tune's block and
 * the FM instrument records it draws on. title_voices() turns the event counts in the block's
 * header into per-voice offsets, and the tune tests read events through those offsets, so one
 * wrong count shifts every later voice. The instrument test then pins the records of the four
 * programs that the voices select, and holds the whole table to general limits.
 */
#include "program/umusic/tune_data.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>

#include "program/umusic/instruments.h"
#include "program/umusic/sequencer.h"

namespace heshbon {
namespace {

struct Voice {
  std::size_t first;  // offset of its first event in the block
  std::size_t count;
};

// Events take two bytes and the voices lie back to back, starting at 15: one count byte, six tempo
// bytes and four 16-bit counts, low byte first, come before them. Counts of 80, 35, 35 and 35 give
// offsets 15, 175, 245 and 315.
std::array<Voice, 4> title_voices() {
  std::array<Voice, 4> v{};
  std::size_t at = 15;
  for (std::size_t k = 0; k < 4; ++k) {
    v[k] = {at, static_cast<std::size_t>(TITLE_TUNE[7 + 2 * k] | (TITLE_TUNE[8 + 2 * k] << 8))};
    at += 2 * v[k].count;
  }
  return v;
}

TEST(TitleTune, HeaderAndLayout) {
  EXPECT_EQ(sizeof(TITLE_TUNE), 385u);
  EXPECT_EQ(TITLE_TUNE[0], 4);
  EXPECT_EQ(real48_value(std::span<const std::uint8_t, 6>(TITLE_TUNE.data() + 1, 6)), 2.0);
  const auto voices = title_voices();
  EXPECT_EQ(voices[0].count, 80u);
  EXPECT_EQ(voices[1].count, 35u);
  EXPECT_EQ(voices[2].count, 35u);
  EXPECT_EQ(voices[3].count, 35u);
  EXPECT_EQ(voices[3].first + 2 * voices[3].count, TITLE_TUNE.size());  // the events fill the block
}

TEST(TitleTune, EveryVoiceSetsUpThenPlays768Ticks) {
  const auto voices = title_voices();
  const std::array<std::array<std::uint8_t, 6>, 4> controls = {{
      {0xFD, 0, 0xF9, 12, 0xFE, 96},
      {0xFD, 10, 0xF9, 12, 0xFE, 112},
      {0xFD, 2, 0xF9, 12, 0xFE, 80},
      {0xFD, 39, 0xF9, 12, 0xFE, 48},
  }};
  for (std::size_t k = 0; k < 4; ++k) {
    const Voice v = voices[k];
    EXPECT_TRUE(std::equal(controls[k].begin(), controls[k].end(), TITLE_TUNE.begin() + static_cast<long>(v.first)))
        << "voice " << k;
    unsigned ticks = 0;
    // Skips the three set-up pairs compared above, which take no part in the tick sum. An operand
    // is one less than the event's length: 23 lasts 24 ticks, and 32 such events make 768.
    for (std::size_t e = 3; e < v.count; ++e) {
      const std::uint8_t code = TITLE_TUNE[v.first + 2 * e];
      EXPECT_LT(code, 128) << "voice " << k << " event " << e + 1;
      ticks += TITLE_TUNE[v.first + 2 * e + 1] + 1u;
    }
    EXPECT_EQ(ticks, 768u) << "voice " << k;
  }
}

TEST(TitleTune, SomeMelodyAndHarmonyEvents) {
  const auto voices = title_voices();
  // The set-up events count too, so n = 4 is a voice's first note; for voice 0 that is bytes 21
  // and 22.
  auto event = [&](std::size_t voice, std::size_t n) {  // n from 1
    const std::size_t at = voices[voice].first + 2 * (n - 1);
    return std::pair<int, int>{TITLE_TUNE[at], TITLE_TUNE[at + 1]};
  };
  EXPECT_EQ(event(0, 4), std::make_pair(55, 23));
  EXPECT_EQ(event(0, 8), std::make_pair(60, 7));
  EXPECT_EQ(event(0, 35), std::make_pair(48, 15));
  EXPECT_EQ(event(0, 80), std::make_pair(48, 23));
  EXPECT_EQ(event(1, 8), std::make_pair(59, 23));
  EXPECT_EQ(event(1, 35), std::make_pair(55, 23));
  EXPECT_EQ(event(2, 17), std::make_pair(53, 23));
  EXPECT_EQ(event(3, 24), std::make_pair(55, 23));
  EXPECT_EQ(event(3, 35), std::make_pair(52, 23));
}

TEST(Instruments, TheTitleTunesRecordsAndTheLayoutOfAll) {
  ASSERT_EQ(FM_INSTRUMENTS.size(), 43u * 16u);
  const std::pair<std::size_t, std::array<std::uint8_t, 16>> given[] = {
      {0, {0x21, 0x11, 0x4C, 0x00, 0xF1, 0xF2, 0x63, 0x72, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0}},
      {2, {0x72, 0x62, 0x1C, 0x05, 0x51, 0x52, 0x03, 0x13, 0x00, 0x00, 0x0E, 0, 0, 0, 0, 0}},
      {10, {0xE1, 0x61, 0x27, 0x80, 0x53, 0x53, 0x8A, 0x57, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0}},
      {39, {0x41, 0x11, 0x8E, 0x00, 0x63, 0x31, 0x01, 0x74, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0}},
  };
  for (const auto& [p, record] : given)
    EXPECT_TRUE(std::equal(record.begin(), record.end(), FM_INSTRUMENTS.begin() + static_cast<long>(16 * p)))
        << "program " << p;

  for (std::size_t p = 0; p < 43; ++p) {
    const std::uint8_t* r = FM_INSTRUMENTS.data() + 16 * p;
    EXPECT_LE(r[8], 3) << "program " << p << ": modulator wave";
    EXPECT_LE(r[9], 3) << "program " << p << ": carrier wave";
    EXPECT_LE(r[10], 0x0F) << "program " << p << ": feedback and connection";
    EXPECT_NE(r[4] >> 4, 0) << "program " << p << ": the modulator never starts";
    EXPECT_NE(r[5] >> 4, 0) << "program " << p << ": the carrier never starts";
    // The low six bits attenuate the carrier, 0 being loudest. The mask drops the key-scaling
    // bits, so program 10's 0x80 counts as 0.
    EXPECT_LT(r[3] & 0x3F, 0x10) << "program " << p << ": the carrier is too quiet to hear";
    // Unsigned bytes cannot cancel out, so a zero sum means all five are zero.
    EXPECT_EQ(std::accumulate(r + 11, r + 16, 0), 0) << "program " << p << ": reserved bytes";
  }
}

}  // namespace
}  // namespace heshbon
