// The voice file's writer, read back by the reader the program plays clips with, and the
// clip's steps as the page runs them: a recording at the clip rate, with no resampler.
#include "format/voice_clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "format/voc_reader.h"
#include "format/voc_writer.h"

namespace heshbon {
namespace {

// The samples a voice file plays and the rate of its sound, read to the end.
struct Played {
  std::vector<std::uint8_t> samples;
  format::VoiceRate rate;
  bool ended = false;
};
Played play(const std::vector<std::uint8_t>& file) {
  format::MemorySource source(file);
  format::VocReader reader;
  Played out;
  if (reader.start(source) != 0) return out;
  std::vector<std::uint8_t> buf(65536);
  for (;;) {
    const format::VocPiece p = reader.next(buf);
    if (p.kind == format::VocPiece::kEnd) out.ended = true;
    if (p.kind == format::VocPiece::kEnd || p.kind == format::VocPiece::kError) return out;
    if (p.kind != format::VocPiece::kSound) continue;
    out.rate = p.rate;
    out.samples.insert(out.samples.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(p.count));
  }
}

TEST(VocWriter, TheReaderPlaysWhatWasWritten) {
  // Empty, short, and longer than one block holds (the rest in sound-continued blocks).
  for (const std::size_t n : {std::size_t{0}, std::size_t{5}, format::kVocBlockBytes - 2, format::kVocBlockBytes + 7}) {
    std::vector<std::uint8_t> samples(n);
    for (std::size_t i = 0; i < n; ++i) samples[i] = static_cast<std::uint8_t>(i * 7);
    const auto file = format::voc_file(samples, 206);
    const Played played = play(file);
    EXPECT_TRUE(played.ended) << n;
    EXPECT_TRUE(played.samples == samples) << n;
    if (n > 0) {
      EXPECT_EQ(played.rate, (format::VoiceRate{true, 206})) << n;
    }
  }
  // One block: the header, the block's type, size, rate and packing, the samples, the end.
  const std::vector<std::uint8_t> file = format::voc_file(std::vector<std::uint8_t>{1, 2, 3}, 206);
  const std::vector<std::uint8_t> tail(file.begin() + format::kVocSignatureSize, file.end());
  EXPECT_EQ(tail, (std::vector<std::uint8_t>{26, 0, 0x0A, 0x01, 0x29, 0x11, 1, 5, 0, 0, 206, 0, 1, 2, 3, 0}));
}

// A word as the page hands it over: a tone at amplitude peak between quiet stretches,
// at the clip rate.
format::Sound recording(double peak) {
  format::Sound s;
  s.rate = format::kClipRate;
  for (int i = 0; i < format::kClipRate; ++i) {
    const bool word = i >= 6000 && i < 14000;
    s.samples.push_back(word ? static_cast<float>(peak * std::sin(2 * std::numbers::pi * 500 * i / format::kClipRate))
                             : 0.0f);
  }
  return s;
}

TEST(VoiceClip, ARecordingAtTheClipRateBecomesAClipAtTheBundledLevel) {
  // However loud or soft it was recorded, the clip comes out as loud as the bundled ones.
  for (const double peak : {0.02, 0.3, 1.0}) {
    const format::Clip clip = format::make_clip(recording(peak), nullptr);
    ASSERT_EQ(clip.fault, format::Clip::kMade) << peak << ": " << clip.error;
    const Played played = play(clip.file);
    ASSERT_TRUE(played.ended);
    EXPECT_EQ(played.rate, (format::VoiceRate{true, format::kClipTimeConstant}));
    // The silence cut to 10 ms on each side of the word.
    EXPECT_NEAR(static_cast<double>(played.samples.size()), 8000 + 2 * 200, 240) << peak;
    std::vector<float> heard;
    for (const std::uint8_t v : played.samples) heard.push_back(static_cast<float>((v - 128) / 127.0));
    EXPECT_NEAR(format::gated_level_db(heard, format::kClipRate), format::kTargetLevelDb, 0.5) << peak;
  }
  const format::Clip silent = format::make_clip(recording(0), nullptr);
  EXPECT_EQ(silent.fault, format::Clip::kSilent);
  EXPECT_TRUE(silent.file.empty());
  // Another rate needs a resampler; without one, no clip and a reason.
  format::Sound other = recording(0.3);
  other.rate = 48000;
  const format::Clip refused = format::make_clip(other, nullptr);
  EXPECT_EQ(refused.fault, format::Clip::kRateFailed);
  EXPECT_NE(refused.error.find("48000 Hz"), std::string::npos) << refused.error;
}

}  // namespace
}  // namespace heshbon
