// The committed data files: sizes, headers and layout the program relies on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "format/voc_reader.h"
#include "platform/image_format.h"
#include "run_tool.h"

namespace heshbon::test {
namespace {

const std::filesystem::path kData = std::filesystem::path(HESHBON_SOURCE_DIR) / "data";

TEST(DataFiles, ThirtySixPicturesOf64x64WithABlackBottomRow) {
  for (int n = 1; n <= 36; ++n) {
    const std::string name = "pc" + std::to_string(n) + ".dat";
    const auto file = read_bytes(kData / name);
    ASSERT_EQ(file.size(), platform::image::size_for(64, 64)) << name;
    platform::image::Header header;
    int rows = 0;
    std::vector<std::uint8_t> px;
    ASSERT_TRUE(platform::image::decode(file, header, rows, px)) << name;
    EXPECT_EQ(file[0] | (file[1] << 8), 63) << name;
    EXPECT_EQ(file[2] | (file[3] << 8), 63) << name;
    // The program does not read the end of the bottom row, so it must not matter.
    for (int x = 0; x < 64; ++x) EXPECT_EQ(px[63 * 64 + x], 0) << name << " x " << x;
    // A picture, not an empty frame.
    EXPECT_GT(std::count_if(px.begin(), px.end(), [](std::uint8_t c) { return c != 0; }), 64 * 64 / 5) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(kData / "pc0.dat"));
  EXPECT_FALSE(std::filesystem::exists(kData / "pc37.dat"));
}

TEST(DataFiles, StripIsFourEqualSectionsEachStartingWithItsBand) {
  const auto file = read_bytes(kData / "fl14.pic");
  ASSERT_EQ(file.size() % 128, 0u);
  const std::size_t records = file.size() / 128;
  ASSERT_EQ(records % 4, 0u);
  const std::size_t q = records / 4;
  ASSERT_GE(q, 157u);
  std::vector<std::vector<std::uint8_t>> bands;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::span<const std::uint8_t> section(file.data() + q * 128 * i, 157 * 128);
    EXPECT_EQ(section[0] | (section[1] << 8), 398) << i;
    EXPECT_EQ(section[2] | (section[3] << 8), 100) << i;
    platform::image::Header header;
    int rows = 0;
    bands.emplace_back();
    ASSERT_TRUE(platform::image::decode(section, header, rows, bands.back()));
  }
  // The overlapping rows agree: band i's last row (from the whole section) is band i+1's first.
  for (std::size_t i = 0; i + 1 < 4; ++i) {
    platform::image::Header header;
    int rows = 0;
    std::vector<std::uint8_t> whole;
    platform::image::decode(std::span<const std::uint8_t>(file.data() + q * 128 * i, q * 128), header, rows, whole);
    ASSERT_EQ(rows, 101);
    EXPECT_TRUE(std::equal(whole.begin() + 100 * 399, whole.end(), bands[i + 1].begin())) << i;
  }
  // The sliding piece, screen (235,20)-(340,128), moves 40 pixels right and back without
  // erasing, so its edge columns are left behind on the sky beside it: each row of the
  // sky from x = 235 to 380 must be one colour there. The program puts band i at
  // (1, 100i+1), so screen row y lies in band (y-1) div 100, at row (y-1) mod 100.
  auto at = [&](int x, int y) {
    const auto& band = bands[static_cast<std::size_t>((y - 1) / 100)];
    return band[static_cast<std::size_t>(((y - 1) % 100) * 399 + (x - 1))];
  };
  for (int y = 20; y <= 128; ++y) {
    const std::uint8_t sky = at(380, y);
    EXPECT_EQ(at(235, y), sky) << "row " << y;
    for (int x = 340; x <= 380; ++x) EXPECT_EQ(at(x, y), sky) << "(" << x << ", " << y << ")";
  }
}

struct Voc {
  std::size_t samples = 0;
  int rate = 0;
};

// Checks a VOC file: the 26-byte header, exactly one 8-bit sound-data block (type 1),
// the terminator at the end.
void check_voc(const std::string& name, Voc& out) {
  const auto f = read_bytes(kData / name);
  ASSERT_GE(f.size(), 26u + 6u + 1u) << name;
  EXPECT_EQ(std::string(f.begin(), f.begin() + 20), std::string(format::kVocSignature, format::kVocSignatureSize))
      << name;
  EXPECT_EQ(f[20] | (f[21] << 8), 26) << name;  // header size
  const int version = f[22] | (f[23] << 8);
  EXPECT_EQ(f[24] | (f[25] << 8), ((~version + 0x1234) & 0xFFFF)) << name;  // check word
  ASSERT_EQ(f[26], 1) << name << ": the first block is not sound data";
  const std::size_t length = f[27] | (f[28] << 8) | (f[29] << 16);
  ASSERT_EQ(26 + 4 + length + 1, f.size()) << name << ": not one block and a terminator";
  EXPECT_EQ(f.back(), 0) << name;
  const int tc = f[30];
  EXPECT_EQ(f[31], 0) << name << ": packed data";
  EXPECT_EQ(1000000 % (256 - tc), 0) << name << ": the time constant gives no whole rate";
  out.rate = 1000000 / (256 - tc);
  out.samples = length - 2;
}

TEST(DataFiles, VoiceClipsAreOneBlockOfUnder1Point5Seconds) {
  for (const char* name : {"tov.voc", "taut.voc"}) {
    Voc v;
    check_voc(name, v);
    if (HasFatalFailure()) return;
    EXPECT_GE(v.rate, 8000) << name;
    const double seconds = static_cast<double>(v.samples) / v.rate;
    EXPECT_LT(seconds, 1.5) << name;
    EXPECT_GT(seconds, 0.2) << name;
  }
}

}  // namespace
}  // namespace heshbon::test
