// Activity 6, relation of expressions: the two sums, the sign keys and their judgement,
// the result line and the closing prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "platform/cp862.h"
#include "platform/graph.h"
#include "platform/machine.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "program/main/activities.h"
#include "program/registers.h"
#include "support/run_heshbon.h"
#include "support/screen_checks.h"
#include "support/test_machine.h"

namespace heshbon {
namespace {

using test::all_colour;
using test::at;
using test::shows_text;
using test::snapshot;
using test::TestMachine;

// Feedback runs, told by their last tone: 256 Hz ends GOOD, 456 Hz ends BAD.
int tones(const test::TestHost& host, int hz) {
  const std::string fields = ",\"hz\":" + std::to_string(hz);
  return static_cast<int>(std::count_if(host.events.begin(), host.events.end(), [&](const test::Recorded& e) {
    return e.kind == "speaker" && e.fields == fields;
  }));
}

class ExpressionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VOICE_PRESENT = false;
    SWRM = '3';
    restart(0);
  }

  // A fresh machine with the generator at `seed`.
  void restart(std::uint32_t seed) {
    machine_.reset();
    machine_ = std::make_unique<TestMachine>();
    RandSeed() = seed;
  }
  TestMachine& tm() { return *machine_; }

  // Runs the activity with the keys given, one character each, until it waits for one more.
  void run_until_next_key(const std::string& keys) {
    tm().host.type(keys);
    EXPECT_THROW(EXPRESSIONS(), platform::HostStop);
  }

  struct Sums {
    int k1, k2, k3, k4;
    int left() const { return k1 + k2; }
    int right() const { return k3 + k4; }
  };
  // A seed whose first turn passes the test, and that turn's numbers.
  std::pair<std::uint32_t, Sums> seed_where(const std::function<bool(const Sums&)>& wanted) {
    for (std::uint32_t seed = 1; seed < 10000; ++seed) {
      RandSeed() = seed;
      run_until_next_key("");
      const Sums s{K1, K2, K3, K4};
      if (wanted(s)) return {seed, s};
    }
    ADD_FAILURE() << "no seed found";
    return {};
  }

  std::unique_ptr<TestMachine> machine_;
};

TEST_F(ExpressionsTest, SignKeysAreJudgedAgainstTheSumsAndTheTurnEndsWithItsOwnPrompt) {
  const auto greater = seed_where([](const Sums& s) { return s.left() > s.right(); });
  const auto less = seed_where([](const Sums& s) { return s.left() < s.right(); });
  const auto equal = seed_where([](const Sums& s) { return s.left() == s.right() && s.k1 != s.k3; });
  struct Case {
    const std::pair<std::uint32_t, Sums>& turn;
    char relation;
    char key;
    bool right;
    char drawn;
  };
  const Case cases[] = {
      {greater, '>', '>', true, '>'},  {greater, '>', '.', true, '>'},  {greater, '>', '<', false, '<'},
      {greater, '>', ',', false, '<'}, {greater, '>', '=', false, '='}, {less, '<', '<', true, '<'},
      {less, '<', ',', true, '<'},     {less, '<', '>', false, '>'},    {less, '<', '.', false, '>'},
      {equal, '=', '=', true, '='},    {equal, '=', '>', false, '>'},   {equal, '=', '<', false, '<'},
      {equal, '=', 'x', false, 'x'},   {equal, '=', ESC, false, ESC},   {less, '<', '0', false, '0'},
  };
  for (const Case& c : cases) {
    const Sums& s = c.turn.second;
    SCOPED_TRACE(testing::Message() << s.k1 << "+" << s.k2 << " " << s.k3 << "+" << s.k4 << " key " << int{c.key});
    restart(c.turn.first);
    tm().host.type(std::string{c.key, ESC});
    EXPRESSIONS();
    EXPECT_TRUE(tm().host.keys.empty());
    EXPECT_EQ(tones(tm().host, 256), c.right ? 1 : 0);
    EXPECT_EQ(tones(tm().host, 456), c.right ? 0 : 1);
    EXPECT_EQ(CH1, c.relation);
    EXPECT_EQ(CH, '1');
    // The screen as the turn left it: the sign as typed (or as the shifted key), the
    // totals with the right sign, the closing prompt and no Enter/Esc prompt line.
    EXPECT_TRUE(shows_text(320, 200, 4, std::string(1, c.drawn), 14));
    EXPECT_TRUE(shows_text(272, 280, 4, std::to_string(s.left()) + c.relation + std::to_string(s.right()), 11));
    EXPECT_TRUE(shows_text(1, 340, 2, "האיציל-ESC  ךשמהל-ENTER שקה"_h, 2));
    EXPECT_TRUE(all_colour(0, 460, 639, 479, 0));
  }
}

TEST_F(ExpressionsTest, OnlyEscAtTheClosingPromptLeaves) {
  // Sign, closing key: four turns, the last closing key Esc. Esc as a sign is just wrong;
  // an extended key's 0 closes a turn and its scan code is the next turn's sign.
  tm().host.type(std::string{'x', ENTER, '=', 'a', ESC, '\0', 72, ESC});
  EXPRESSIONS();
  EXPECT_TRUE(tm().host.keys.empty());
  EXPECT_EQ(tones(tm().host, 256) + tones(tm().host, 456), 4);
  EXPECT_EQ(CH, '1');
}

TEST_F(ExpressionsTest, TheScreenOfATurnAndTheCreditLineInTheColourInForce) {
  SetColor(10);  // as the main menu leaves it
  run_until_next_key("");
  EXPECT_TRUE(shows_text(1, 1, 1, "heshbon - free software, 2026", 10));
  EXPECT_TRUE(shows_text(100, 40, 4, "הוושו ןטק לודג"_h, 13));
  EXPECT_TRUE(shows_text(160, 140, 2, "= וא < וא > ןמיס שקה"_h, 12));
  for (const int x1 : {150, 430}) {
    const int x2 = x1 + 110;
    EXPECT_TRUE(all_colour(x1, 190, x2, 199, 3)) << x1;
    EXPECT_TRUE(all_colour(x1, 190, x1 + 9, 232, 3)) << x1;
    EXPECT_TRUE(all_colour(x1, 232, x2, 232, 3)) << x1;
    EXPECT_TRUE(all_colour(x2 - 3, 190, x2, 232, 3)) << x1;
    EXPECT_TRUE(all_colour(x1 - 1, 189, x2 + 1, 189, 0)) << x1;
    EXPECT_TRUE(all_colour(x1 - 1, 233, x2 + 1, 233, 0)) << x1;
    EXPECT_TRUE(all_colour(x1 - 1, 190, x1 - 1, 232, 0)) << x1;
    EXPECT_TRUE(all_colour(x2 + 1, 190, x2 + 1, 232, 0)) << x1;
  }
  EXPECT_TRUE(shows_text(160, 200, 4, std::to_string(K1) + "+" + std::to_string(K2), 0));
  EXPECT_TRUE(shows_text(440, 200, 4, std::to_string(K3) + "+" + std::to_string(K4), 0));
  EXPECT_EQ(I1, 1);
  EXPECT_EQ(KV, 2);

  // The next turn's credit line takes the green of the closing prompt.
  restart(0);
  run_until_next_key("=x");
  EXPECT_TRUE(shows_text(1, 1, 1, "heshbon - free software, 2026", 2));
}

TEST_F(ExpressionsTest, EveryNumberIsThreeToSixAndTheSumsFitTheirBoxes) {
  std::set<int> seen;
  for (int turn = 0; turn < 3000; ++turn) {
    run_until_next_key("");  // each entry stops at its sign; the generator runs on
    for (const int k : {K1, K2, K3, K4}) {
      ASSERT_TRUE(k >= 3 && k <= 6) << k;
      seen.insert(k);
    }
    const int left = K1 + K2, right = K3 + K4;
    ASSERT_EQ(CH1, left > right ? '>' : left < right ? '<' : '=');
    if (turn % 10 == 0) {
      // Black digits with cyan all round them: each sum lies inside its box.
      ASSERT_TRUE(shows_text(160, 200, 4, std::to_string(K1) + "+" + std::to_string(K2), 0)) << turn;
      ASSERT_TRUE(shows_text(440, 200, 4, std::to_string(K3) + "+" + std::to_string(K4), 0)) << turn;
    }
  }
  EXPECT_EQ(seen, (std::set<int>{3, 4, 5, 6}));
}

// The whole program: '6' at the main menu, two turns, Esc back to the menu, Esc to end.
TEST(ExpressionsRun, TwoTurnsFromTheMainMenuAndBack) {
  test::TempDir data, out;
  const auto r = test::run_heshbon({"--headless", "--data", data.path().string(), "--keys",
                                    "2 6 = <Enter> x <Esc> <Esc>", "--frames", (out.path() / "f").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto colours = [](const std::vector<std::uint8_t>& f, int x1, int y1, int x2, int y2) {
    std::set<int> c;
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) c.insert(f[static_cast<std::size_t>(y * 640 + x)]);
    return c;
  };
  // The credit line: light green after the main menu, green in the next turn.
  const auto first = test::read_frame(out.path() / "f" / "0003.png");
  EXPECT_EQ(colours(first, 0, 0, 639, 9), (std::set<int>{0, 10}));
  EXPECT_EQ(colours(first, 150, 190, 260, 232), (std::set<int>{0, 3}));
  const auto judged = test::read_frame(out.path() / "f" / "0004.png");
  EXPECT_EQ(colours(judged, 320, 200, 351, 231), (std::set<int>{0, 14}));
  EXPECT_EQ(colours(judged, 272, 280, 639, 311), (std::set<int>{0, 11}));
  EXPECT_EQ(colours(judged, 0, 340, 639, 355), (std::set<int>{0, 2}));
  const auto second = test::read_frame(out.path() / "f" / "0005.png");
  EXPECT_EQ(colours(second, 0, 0, 639, 9), (std::set<int>{0, 2}));
  const auto menu = test::read_frame(out.path() / "f" / "0007.png");
  EXPECT_EQ(colours(menu, 0, 0, 639, 80).count(14), 1u);
  EXPECT_EQ(menu[0], 14);
}

}  // namespace
}  // namespace heshbon
