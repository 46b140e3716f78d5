// The sound of whole headless runs: the voice probe by sound mode and card, the
// shutdown step, and the WAV file of the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_machine.h"

namespace heshbon {
namespace {

// Starts the program as a child process and judges its sound from what the run leaves on disk: one
// JSON line per event and, on request, a WAV file. run() builds the command, waits for it to
// finish and loads the results into an Outcome. before_title() then cuts the events down to the
// start-up part, and count() turns them into numbers that the tests compare. Each case works in a
// temporary data directory to which no voice clip is written.
struct Outcome {
  int code = -1;
  std::vector<std::string> events;  // the JSON lines
  std::vector<std::uint8_t> wav;
};

// The shell runs the command and std::system waits for it. The code stays -1 when the process did
// not exit by itself, so a crash cannot pass for exit code 0. The card text goes in unquoted and
// must hold nothing the shell would split. The output names are fixed within dir, so the files are
// read into memory here, before another run in dir can replace them.
Outcome run(const test::TempDir& dir, const std::string& keys, const std::string& card = "", bool wav = false) {
  const auto events = dir.path() / "events.jsonl";
  const auto sound = dir.path() / "out.wav";
  std::string cmd = std::string(HESHBON_BINARY) + " --headless --data '" + dir.path().string() + "' --keys '" + keys +
                    "' --events '" + events.string() + "'";
  if (!card.empty()) cmd += " --card " + card;
  if (wav) cmd += " --wav '" + sound.string() + "'";
  Outcome r;
  const int status = std::system((cmd + " 2>/dev/null").c_str());
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(events);
  for (std::string line; std::getline(in, line);) r.events.push_back(line);
  if (wav) {
    std::ifstream w(sound, std::ios::binary);
    r.wav.assign(std::istreambuf_iterator<char>(w), {});
  }
  return r;
}

bool has(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

// The events from the start to the title's first pause: the sound-mode menu's work.
std::vector<std::string> before_title(const Outcome& r) {
  std::vector<std::string> out;
  for (const std::string& e : r.events) {
    // The pause itself is left out; a run without one gives back all its events.
    if (has(e, R"("ev":"delay")")) break;
    out.push_back(e);
  }
  return out;
}

std::size_t count(const std::vector<std::string>& events, const std::string& part) {
  std::size_t n = 0;
  // has() adds 0 or 1, so a line counts once however often the part occurs in it.
  for (const std::string& e : events) n += has(e, part);
  return n;
}

TEST(HeadlessSound, VoiceModeProbesTheCardStartsTheDriverAndStopsItAtTheEnd) {
  test::TempDir dir;
  const Outcome r = run(dir, "1 <Esc>");
  ASSERT_EQ(r.code, 0);
  const auto start = before_title(r);
  EXPECT_EQ(count(start, R"("op":"check")"), 6u);
  // Port 210 takes the first of the six checks without an answer, which leaves five for 220.
  EXPECT_EQ(count(start, R"("op":"check","port":"220","result":6)"), 5u);
  EXPECT_EQ(count(start, R"("op":"scan_int","port":"220","result":7)"), 1u);
  EXPECT_EQ(count(start, R"("ev":"voice","op":"init","arg":4,"result":0)"), 1u);
  EXPECT_EQ(count(start, R"("ev":"voice","op":"speaker","on":false)"), 1u);
  EXPECT_EQ(count(r.events, R"("ev":"voice","op":"terminate","result":0)"), 1u);
  EXPECT_TRUE(has(r.events.back(), R"("ev":"exit")"));
  EXPECT_EQ(count(r.events, ".voc"), 0u);
}

TEST(HeadlessSound, WithoutVoiceThereIsNoProbeNoClipAndNoDriver) {
  test::TempDir dir;
  const Outcome r = run(dir, "2 <Esc>");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(count(before_title(r), R"("ev":"card")"), 0u);
  EXPECT_EQ(count(r.events, R"("ev":"voice")"), 0u);
  EXPECT_EQ(count(r.events, ".voc"), 0u);
}

TEST(HeadlessSound, WithoutACardOrItsLineTheDriverIsNeverStartedNorStopped) {
  struct Case {
    const char* card;
    std::size_t answering_checks;
    const char* scan;  // null: no interrupt scan
    std::size_t voice_events;
  };
  // Six checks are made in each case. Without a card they go to 210 through 260, one each; at 220
  // it is one miss and five answers; at 240 three misses (210, 220, 230) and three answers.
  for (const Case c : {Case{"none", 0, nullptr, 0}, Case{"220,0", 5, R"("op":"scan_int","port":"220","result":0)", 0},
                       Case{"240,5,nofm", 3, R"("op":"scan_int","port":"240","result":5)", 3}}) {
    test::TempDir dir;
    const Outcome r = run(dir, "1 <Esc>", c.card);
    ASSERT_EQ(r.code, 0) << c.card;
    const auto start = before_title(r);
    std::size_t checks = 0, answering = 0;
    for (const std::string& e : start) {
      if (!has(e, R"("op":"check")")) continue;
      ++checks;
      // Any result other than 0 counts as an answer, since its value depends on the card: 6 with
      // FM, 4 without.
      answering += !has(e, R"("result":0)");
    }
    EXPECT_EQ(checks, 6u) << c.card;
    EXPECT_EQ(answering, c.answering_checks) << c.card;
    EXPECT_EQ(count(start, R"("op":"scan_int")"), c.scan ? 1u : 0u) << c.card;
    if (c.scan) {
      EXPECT_EQ(count(start, c.scan), 1u) << c.card;
    } else {
      EXPECT_EQ(count(start, R"("op":"check","port":"260","result":0)"), 1u) << c.card;  // the probe ends at 260
    }
    EXPECT_EQ(count(r.events, R"("ev":"voice")"), c.voice_events) << c.card;  // init, speaker, terminate
    EXPECT_EQ(count(r.events, R"("ev":"console")"), 0u) << c.card;
  }
}

// Little-endian. The top byte is made unsigned before the shift, because a value of 128 or more
// shifted by 24 would not fit an int. The caller makes sure that four bytes exist at the offset.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST(HeadlessSound, TheWavFileHoldsTheWholeRunTheSameOnEveryRun) {
  test::TempDir dir;
  const std::string keys = "1 +2000 <Esc>";
  const Outcome a = run(dir, keys, "", true);
  const Outcome b = run(dir, keys, "", true);
  ASSERT_EQ(a.code, 0);
  // The header must be complete before the fixed offsets below are read. For two seconds of 16-bit
  // mono the file has 44 + 96000 x 2 = 192044 bytes, so the field at 4 holds 192036 and the one at
  // 40 holds 192000.
  ASSERT_GE(a.wav.size(), 44u);
  EXPECT_EQ(a.wav, b.wav);
  EXPECT_EQ(std::string(a.wav.begin(), a.wav.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(a.wav.begin() + 8, a.wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(a.wav, 24), 48000u);
  EXPECT_EQ(le32(a.wav, 4), a.wav.size() - 8);
  EXPECT_EQ(le32(a.wav, 40), a.wav.size() - 44);
  // The run lasts until the Esc, 2 s after the first key.
  EXPECT_EQ((a.wav.size() - 44) / 2, 2 * 48000u);
}

}  // namespace
}  // namespace heshbon
