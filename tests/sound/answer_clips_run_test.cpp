// The voice clips of right and wrong answers in a whole headless run with the bundled
// data: the praise clip after a right answer, the mistake clip after a wrong one, each
// heard in the sound for its length, the speaker output switched on before and off after.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/system.h"
#include "support/run_heshbon.h"
#include "support/test_machine.h"

namespace heshbon {
namespace {

double time_of(const std::string& line) { return std::stod(line.substr(line.find("\"t\":") + 4)); }

// The missing numbers of the first two turns of activity 5 after the title, from the
// generator's fixed start: the mosaic takes 20 draws and activity 5 does not re-seed.
std::vector<int> missing_numbers() {
  test::TestMachine tm;
  for (int i = 0; i < 20; ++i) Random(36);
  std::vector<int> out;
  for (int turn = 0; turn < 2; ++turn) {
    const bool addition = Random(2) + 1 == 1;
    Random(addition ? 10 : 6);
    out.push_back(Random(addition ? 10 : 5));
  }
  return out;
}

// Root mean square of the samples between two times in ms.
double loudness(const std::vector<std::uint8_t>& wav, double from_ms, double to_ms) {
  const std::size_t first = 44 + 2 * static_cast<std::size_t>(from_ms * 48);
  const std::size_t last = std::min(wav.size(), 44 + 2 * static_cast<std::size_t>(to_ms * 48));
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = first; i + 1 < last; i += 2, ++n) {
    const auto s = static_cast<std::int16_t>(wav[i] | (wav[i + 1] << 8));
    sum += static_cast<double>(s) * s;
  }
  return n == 0 ? 0 : std::sqrt(sum / static_cast<double>(n));
}

TEST(AnswerClips, ARightAnswerPlaysThePraiseAndAWrongOneTheMistake) {
  const auto numbers = missing_numbers();
  const std::string right = std::to_string(numbers[0]);
  const std::string wrong = std::to_string((numbers[1] + 1) % 10);
  test::TempDir out;
  const auto r = test::run_heshbon({"--headless", "--data", std::string(HESHBON_SOURCE_DIR) + "/data", "--keys",
                                    "1 5 " + right + " <Enter> " + wrong + " <Esc> <Esc>", "--events",
                                    (out.path() / "ev").string(), "--wav", (out.path() / "a.wav").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::ifstream w(out.path() / "a.wav", std::ios::binary);
  const std::vector<std::uint8_t> wav{std::istreambuf_iterator<char>(w), {}};

  // Each clip: speaker on, output of the file, the end of the clip, speaker off.
  std::vector<std::string> voice;
  for (const auto& e : test::read_lines(out.path() / "ev"))
    if (e.find(R"("ev":"voice")") != std::string::npos && e.find(R"("op":"init")") == std::string::npos &&
        e.find(R"("op":"terminate")") == std::string::npos)
      voice.push_back(e);
  // After the start-up's "speaker off", two clips of four events each.
  ASSERT_EQ(voice.size(), 1u + 8u);
  for (int clip = 0; clip < 2; ++clip) {
    const std::string file = clip == 0 ? "tov.voc" : "taut.voc";
    const auto* e = &voice[1 + 4 * static_cast<std::size_t>(clip)];
    SCOPED_TRACE(file);
    EXPECT_NE(e[0].find(R"("op":"speaker","on":true)"), std::string::npos) << e[0];
    EXPECT_NE(e[1].find(R"("op":"output","file":")" + file + R"(","result":0)"), std::string::npos) << e[1];
    EXPECT_NE(e[2].find(R"("op":"end","result":0)"), std::string::npos) << e[2];
    EXPECT_NE(e[3].find(R"("op":"speaker","on":false)"), std::string::npos) << e[3];
    const double start = time_of(e[1]), end = time_of(e[2]);
    // tov.voc lasts 0.43 s, taut.voc 0.50 s.
    EXPECT_NEAR(end - start, clip == 0 ? 430 : 500, 15);
    // The speaker is silent while a clip plays (the feedback's tones have ended, the
    // slide's ticks come after it): what is heard is the clip.
    EXPECT_GT(loudness(wav, start + 50, end - 50), 500.0);
  }
}

}  // namespace
}  // namespace heshbon
