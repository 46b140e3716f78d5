// The FM chip's silent stretches are skipped without changing the sound: whole headless
// runs and notes after silences of many lengths render the same bytes with the skip as
// with the chip emulated sample by sample.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/fm_chip.h"
#include "program/main/pgm.h"
#include "support/test_machine.h"

namespace heshbon {
namespace {

using platform::FmChip;

struct SkipSetting {
  explicit SkipSetting(bool skip) { FmChip::set_skip_silence(skip); }
  ~SkipSetting() { FmChip::set_skip_silence(true); }
};

std::vector<char> headless_wav(const std::string& keys, const std::vector<std::string>& params, bool skip) {
  const SkipSetting setting(skip);
  test::TempDir dir;
  host::Options o;
  o.headless = true;
  o.data_dir = std::string(HESHBON_SOURCE_DIR) + "/data";
  o.keys = keys;
  o.params = params;
  o.wav_file = dir.path() / "out.wav";
  EXPECT_EQ(host::make_headless_host(o)->run(MAIN_BLOCK), 0) << keys;
  std::ifstream in(o.wav_file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(FmSilenceSkip, WholeRunsSoundTheSameAsWithFullEmulation) {
  // The title tune and the silence after it, with voice clips and speaker tones over it.
  const char* scripts[] = {"2 +15000 <Esc>", "1 +12000 1 3 <Enter> +3000 2 3 4 <Esc> <Esc> <Esc> <Esc> <Esc>"};
  for (const char* keys : scripts) {
    const auto full = headless_wav(keys, {}, false);
    const auto skipped = headless_wav(keys, {}, true);
    ASSERT_GT(full.size(), 100000u) << keys;
    EXPECT_TRUE(full == skipped) << keys;
  }
}

// Notes of different timbres (feedback, AM, vibrato, tremolo, waveforms), each keyed
// on after a silence, and the chip rendered in pieces of varying length.
std::vector<std::int32_t> notes_after_silences(bool skip) {
  const SkipSetting setting(skip);
  FmChip chip;
  chip.write(0x01, 0x20);  // waveform select
  chip.write(0xBD, 0xC0);  // deep tremolo and vibrato
  struct Voice {
    std::uint8_t ch, mod_char, car_char, fb_con, wave;
  };
  const Voice voices[] = {
      {0, 0x01, 0x01, 0x0E, 0}, {1, 0xC2, 0x41, 0x03, 1}, {2, 0x21, 0xE1, 0x0B, 2}, {3, 0x61, 0x81, 0x06, 3}};
  const std::uint8_t slot_of[] = {0x00, 0x01, 0x02, 0x08};
  for (const Voice& v : voices) {
    const std::uint8_t m = slot_of[v.ch];
    chip.write(0x20 + m, v.mod_char);
    chip.write(0x23 + m, v.car_char);
    chip.write(0x40 + m, 0x10);
    chip.write(0x43 + m, 0x00);
    chip.write(0x60 + m, 0xF4);
    chip.write(0x63 + m, 0xF4);
    chip.write(0x80 + m, 0x2F);  // quick release
    chip.write(0x83 + m, 0x2F);
    chip.write(0xE0 + m, v.wave);
    chip.write(0xE3 + m, v.wave);
    chip.write(0xC0 + v.ch, v.fb_con);
  }
  std::vector<std::int32_t> out;
  const std::size_t silences[] = {0, 1, 2, 3, 5, 97, 1024, 4801, 48000, 77777};
  unsigned step = 0;
  for (const std::size_t gap : silences) {
    for (const Voice& v : voices) {
      const unsigned fnum = 300 + 97 * v.ch + step * 13;
      chip.write(0xA0 + v.ch, static_cast<std::uint8_t>(fnum));
      chip.write(0xB0 + v.ch, static_cast<std::uint8_t>(0x20 | (4 << 2) | (fnum >> 8)));
    }
    std::vector<std::int32_t> piece(2400 + 37 * step, 0);
    chip.produce(piece.data(), piece.size());
    for (const Voice& v : voices) chip.write(0xB0 + v.ch, 0x10);  // key off
    // The release, then the silence, in pieces of varying length.
    std::size_t left = 24000 + gap;
    for (std::size_t n = 1; left > 0; n = n * 3 + 1) {
      const std::size_t k = std::min(n, left);
      std::vector<std::int32_t> rest(k, 0);
      chip.produce(rest.data(), k);
      piece.insert(piece.end(), rest.begin(), rest.end());
      left -= k;
    }
    out.insert(out.end(), piece.begin(), piece.end());
    ++step;
  }
  return out;
}

TEST(FmSilenceSkip, NotesAfterSilencesOfAnyLengthSoundTheSame) {
  const auto full = notes_after_silences(false);
  const auto skipped = notes_after_silences(true);
  ASSERT_EQ(full.size(), skipped.size());
  std::size_t first_difference = full.size();
  for (std::size_t i = 0; i < full.size(); ++i)
    if (full[i] != skipped[i]) {
      first_difference = i;
      break;
    }
  EXPECT_EQ(first_difference, full.size());
  // The silences are zero.
  EXPECT_EQ(full.back(), 0);
}

}  // namespace
}  // namespace heshbon
