// The browser build's FM chip: when it counts as silent. The page suspends its audio once
// the machine is silent, so a chip that never says so keeps the stream, and its cost, on
// for good.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "platform/audio.h"
#include "platform/fm_chip.h"

namespace heshbon::platform {
namespace {

std::vector<std::int32_t> run(FmChip& chip, double seconds) {
  std::vector<std::int32_t> out(static_cast<std::size_t>(seconds * kSampleRate));
  chip.produce(out.data(), out.size());
  return out;
}

std::int32_t peak(const std::vector<std::int32_t>& v) {
  std::int32_t p = 0;
  for (const std::int32_t x : v) p = std::max(p, std::abs(x));
  return p;
}

// A note on channel 0 whose modulator dies away slowly and whose carrier at once, played
// for 0.1 s and let go: in the frequency-modulated connection only the carrier is heard;
// in the additive one the modulator too.
struct Case {
  const char* connection;
  std::uint8_t c0;
  bool silent_after_release;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.connection; }
};

class FmChipRelease : public testing::TestWithParam<Case> {};

TEST_P(FmChipRelease, IsSilentExactlyWhenNothingIsHeard) {
  FmChip chip;
  const std::uint8_t modulator = 0x00, carrier = 0x03;
  for (const std::uint8_t op : {modulator, carrier}) {
    chip.write(0x20 + op, 0x21);  // sustained while the key is down, frequency x1
    chip.write(0x60 + op, 0xF0);  // the fastest attack, no decay
  }
  chip.write(0x40 + modulator, 0x10);
  chip.write(0x40 + carrier, 0x00);
  chip.write(0x80 + modulator, 0x02);  // a release of seconds
  chip.write(0x80 + carrier, 0x0F);    // the fastest release
  chip.write(0xC0, GetParam().c0);
  chip.write(0xA0, 0x41);
  chip.write(0xB0, 0x32);  // key down, block 4
  EXPECT_GT(peak(run(chip, 0.1)), 0);
  EXPECT_FALSE(chip.silent());

  chip.write(0xB0, 0x12);  // key up
  run(chip, 0.5);
  const std::int32_t heard = peak(run(chip, 0.1));
  EXPECT_EQ(chip.silent(), GetParam().silent_after_release) << GetParam().connection;
  EXPECT_EQ(heard == 0, GetParam().silent_after_release) << GetParam().connection << ": peak " << heard;

  // The program's way of silencing a channel: the highest attenuation, the fastest release.
  for (const std::uint8_t op : {modulator, carrier}) {
    chip.write(0x40 + op, 0x3F);
    chip.write(0x80 + op, 0x0F);
  }
  run(chip, 0.1);
  EXPECT_TRUE(chip.silent()) << GetParam().connection;
}

INSTANTIATE_TEST_SUITE_P(Connections, FmChipRelease,
                         testing::Values(Case{"frequency modulation", 0x00, true}, Case{"additive", 0x01, false}),
                         [](const testing::TestParamInfo<Case>& p) { return p.param.c0 == 0 ? "FM" : "Additive"; });

}  // namespace
}  // namespace heshbon::platform
