// Answer feedback, the Enter/Esc prompt and CST.
#include "program/screen/feedback.h"

#include <gtest/gtest.h>

#include "platform/graph.h"
#include "program/registers.h"
#include "support/test_machine.h"

namespace heshbon {
namespace {

using test::TestMachine;

// Keeps the log's order but drops other kinds of event, so that only tones and their timing are
// compared.
std::vector<std::string> sound_events(const test::TestHost& h) {
  std::vector<std::string> out;
  for (const auto& e : h.events)
    if (e.kind == "speaker" || e.kind == "delay") out.push_back(e.kind + e.fields);
  return out;
}

TEST(Feedback, GoodAndBadAnimateFourteenCopiesWithRisingTones) {
  struct Case {
    void (*procedure)();
    int base_hz;
    int tone_ms, pause_ms;
    int word_width;  // characters
  };
  // GOOD climbs from 204 to 256 Hz in 14 steps of 30 ms, BAD from 404 to 456 Hz in steps of 75 ms.
  for (const Case& c : {Case{GOOD, 200, 20, 10, 3}, Case{BAD, 400, 25, 50, 4}}) {
    TestMachine tm;
    VOICE_PRESENT = false;
    // A colour other than the 14 expected afterwards, so that the procedure must set it itself.
    SetColor(3);
    c.procedure();
    std::vector<std::string> expected;
    for (int k = 1; k <= 14; ++k) {
      expected.push_back("speaker,\"hz\":" + std::to_string(4 * k + c.base_hz));
      expected.push_back("delay,\"ms\":" + std::to_string(c.tone_ms));
      expected.push_back("speaker,\"hz\":0");
      expected.push_back("delay,\"ms\":" + std::to_string(c.pause_ms));
    }
    EXPECT_EQ(sound_events(tm.host), expected);
    EXPECT_EQ(K, 14);
    EXPECT_EQ(tm.machine.screen().text_size(), 4);
    EXPECT_EQ(tm.machine.screen().color(), 14);
    // The last copy, in yellow, lies at (24, 414); the first, in blue, one pixel up and left
    // of the second, so its top-left pixels show where no later copy covers them.
    bool yellow = false, blue = false;
    // Copy k starts at (10 + k, 400 + k), and a character at size 4 is 32 pixels wide. The scan
    // runs from the first copy's corner to the last copy's right edge, x 119 for GOOD and 151 for
    // BAD.
    for (int x = 11; x < 24 + 32 * c.word_width; ++x)
      for (int y = 401; y < 414 + 32; ++y) {
        yellow = yellow || tm.machine.screen().pixel(x, y) == 14;
        blue = blue || tm.machine.screen().pixel(x, y) == 1;
      }
    EXPECT_TRUE(yellow);
    EXPECT_TRUE(blue);
    // Row 400 lies just above the first copy; a copy drawn one step too early would mark it.
    for (int x = 0; x < 640; ++x) EXPECT_EQ(tm.machine.screen().pixel(x, 400), 0) << x;
  }
}

TEST(Feedback, ThePromptReadsOneKeyAndLeavesAFunctionKeysSecondCodeWaiting) {
  TestMachine tm;
  // One function key gives two codes, 0 and then 59; the prompt must take just the 0.
  tm.host.type({0, 59});
  ENTRESC();
  EXPECT_EQ(CHR, 0);
  EXPECT_EQ(tm.machine.screen().text_size(), 1);
  EXPECT_EQ(tm.machine.screen().color(), 11);
  bool cyan = false;
  for (int x = 30; x < 30 + 8 * 26; ++x)
    for (int y = 460; y < 468; ++y) cyan = cyan || tm.machine.screen().pixel(x, y) == 11;
  EXPECT_TRUE(cyan);
  // Checked before read_key(), which takes the waiting code.
  EXPECT_TRUE(tm.machine.keyboard().waiting());
  EXPECT_EQ(tm.machine.read_key(), 59);
}

TEST(Feedback, CstGivesDecimalText) {
  EXPECT_EQ(CST(0), "0");
  EXPECT_EQ(CST(-5), "-5");
  EXPECT_EQ(CST(29), "29");
  // The smallest 32-bit value, which has no positive counterpart in an int; it is written as a
  // difference because 2147483648 does not fit an int.
  EXPECT_EQ(CST(-2147483647 - 1), "-2147483648");
}

}  // namespace
}  // namespace heshbon
