// Activity 1, getting to know the numbers: its sub-menu, the three showing modes, typing
// a number, and the two counting exercises, driven by a child at the keyboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "child_at_keyboard.h"
#include "program/main/activities.h"

namespace heshbon::test {
namespace {

constexpr std::string_view kTitle = "םירפסמה תרכה"_h;

bool numbers_sub_menu(const Frame& f) { return shows_text(f, 100, 10, 4, kTitle, 14); }

struct NumbersRig : ChildRig {
  NumbersRig() { host.is_sub_menu = numbers_sub_menu; }
};

std::vector<int> range(int from, int to, int step = 1) {
  std::vector<int> out;
  for (int n = from; n <= to; n += step) out.push_back(n);
  return out;
}

std::string enters(int n) { return std::string(static_cast<std::size_t>(n), ENTER); }

TEST(ActivityNumbers, SubMenuRedrawsOnOtherKeysAndReseedsAfterEveryKey) {
  NumbersRig rig;
  rig.host.keep_frames = true;
  rig.type("x1\x1b\x1b");  // another key, mode 1 left at its first prompt, Esc
  rig.run(NUMBERS);
  const auto& w = rig.host.waits;
  ASSERT_EQ(w.size(), 4u);
  for (int i : {0, 1, 3}) {
    ASSERT_EQ(w[i].phase, Wait::kSubMenu) << "wait " << i;
    const Frame& f = *w[i].frame;
    const std::string_view lines[] = {"<1>....1-9 םירפסמה תרכה"_h, "<2>..10-29 םירפסמה תרכה"_h,
                                      "<3>.........תורשעה תרכה"_h, "<4>...(1-9).םירפסמ תשקה"_h,
                                      "<5>........(1-9)..לוגרת"_h, "<6>......(10-29)..לוגרת"_h,
                                      "<ESC>.............האיצי"_h};
    for (int k = 0; k < 7; ++k) EXPECT_TRUE(shows_text(f, 10, 100 + 40 * k, 3, lines[k], 12)) << "line " << k;
  }
  EXPECT_EQ(w[2].phase, Wait::kPrompt);
  EXPECT_EQ(w[2].NMBR, 1);

  // Each key re-seeds from the clock as it is typed: the other key, the mode key (whose
  // first step draws one picture) and the Esc that leaves.
  EXPECT_EQ(w[1].seed, w[0].clock_seed);
  EXPECT_EQ(w[2].seed, after_draws(w[1].clock_seed, 1));
  EXPECT_EQ(RandSeed(), w[3].clock_seed);
  EXPECT_NE(w[0].clock_seed, w[1].clock_seed);
  EXPECT_NE(w[1].clock_seed, w[3].clock_seed);
}

struct ShowCase {
  const char* name;
  std::string keys;
  std::vector<int> shown;  // the number on the screen at each Enter/Esc prompt
};

// Modes 1 to 4: every number is shown as full rows of ten and a row of units, one beep
// per unit, with its numeral in yellow, on one picture; the mode ends by itself after
// its last number or at Esc, and the sub-menu follows.
TEST(ActivityNumbers, ShowingModesShowEachNumberAsRowsOfPictures) {
  const ShowCase cases[] = {
      {"mode 1 with nine Enters", "1" + enters(9) + "\x1b", range(1, 9)},
      {"mode 1 with Esc at the third prompt", "1\r\r\x1b\x1b", {1, 2, 3}},
      {"mode 2 ends on 28", "2" + enters(19) + "\x1b", range(10, 28)},
      {"mode 3 shows the tens to 60", "3" + enters(6) + "\x1b", range(10, 60, 10)},
      {"an Esc left by mode 1 does not end mode 2",
       "1\x1b"
       "2\x1b"
       "\x1b",
       {1, 10}},
      {"mode 4 with 0", "40\x1b\x1b", {0}},
      {"mode 4 with a letter", "4a\x1b\x1b", {0}},
      {"mode 4 with 7, then 2 on a cleared screen", "47\r2\x1b\x1b", {7, 2}},
  };
  for (const ShowCase& c : cases) {
    SCOPED_TRACE(c.name);
    NumbersRig rig;
    rig.host.keep_frames = true;
    rig.type(c.keys);
    rig.run(NUMBERS);
    const auto& waits = rig.host.waits;
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits.back().phase, Wait::kSubMenu);
    std::vector<int> shown;
    for (const Wait& w : waits) {
      if (w.phase == Wait::kQuestion) {
        EXPECT_TRUE(shows_text(*w.frame, 230, 300, 2, "(1-9) רפסמ שקה"_h, 13));
        continue;
      }
      if (w.phase != Wait::kPrompt) continue;
      const int n = w.NMBR;
      shown.push_back(n);
      SCOPED_TRACE("showing " + std::to_string(n));
      EXPECT_TRUE(w.shows_run(0, 10, n, picture_colour(w.NMPC)));
      EXPECT_EQ(w.beeps, n % 10);
      EXPECT_TRUE(shows_text(*w.frame, 319, 420, 5, std::to_string(n), 14));
    }
    EXPECT_EQ(shown, c.shown);
  }
}

enum class Answer { kRight, kWrongNumber, kLetter };

struct Turn {
  const Wait* question;  // the first wait for the answer
  const Wait* prompt;    // the Enter/Esc prompt after the feedback
};

// Plays `turns` turns of a counting exercise (mode '5' or '6'), answering each as told,
// then leaves the mode and the activity.
std::vector<Turn> play_exercise(NumbersRig& rig, char mode, Answer answer, int turns) {
  int played = 0;
  bool entered = false;
  rig.host.decide = [&, mode, answer, turns](ChildHost& h, const Wait& w) {
    switch (w.phase) {
      case Wait::kSubMenu:
        h.type(std::string(1, entered ? ESC : mode));
        entered = true;
        break;
      case Wait::kPrompt: h.type(std::string(1, ++played < turns ? ENTER : ESC)); break;
      case Wait::kQuestion: {
        std::string keys;
        if (answer == Answer::kRight) keys = std::to_string(w.NMBR);
        if (answer == Answer::kWrongNumber) keys = std::to_string(mode == '5' ? w.NMBR % 9 + 1 : w.NMBR + 1);
        if (answer == Answer::kLetter) keys = "a";
        if (mode == '6') keys += ENTER;
        h.type(keys);
        break;
      }
    }
  };
  rig.run(NUMBERS);
  std::vector<Turn> out;
  const auto& waits = rig.host.waits;
  for (std::size_t i = 1; i < waits.size(); ++i) {
    if (waits[i].phase != Wait::kQuestion || waits[i - 1].phase == Wait::kQuestion) continue;
    std::size_t p = i;
    while (p < waits.size() && waits[p].phase != Wait::kPrompt) ++p;
    if (p < waits.size()) out.push_back({&waits[i], &waits[p]});
  }
  return out;
}

// The exercise screens around one answer: the pictures counted with beeps and without a
// numeral, the question in yellow; after the feedback the right number before "the answer:".
void expect_exercise_screens(const Turn& t, bool right) {
  const Wait& q = *t.question;
  const int n = q.NMBR;
  SCOPED_TRACE("counting " + std::to_string(n));
  EXPECT_TRUE(q.shows_run(0, 10, n, picture_colour(q.NMPC)));
  EXPECT_EQ(q.beeps, n % 10);
  EXPECT_EQ(q.SWP, 1);
  EXPECT_TRUE(shows_text(*q.frame, 20, 200, 5, "? םימצע המכ שקה"_h, 14));
  EXPECT_TRUE(colour_absent(*q.frame, 319, 420, 639, 459, 14)) << "the numeral is hidden while counting";

  const Wait& p = *t.prompt;
  EXPECT_EQ(p.good_tones, right ? 14 : 0);
  EXPECT_EQ(p.bad_tones, right ? 0 : 14);
  EXPECT_TRUE(shows_text(*p.frame, 319 + 3 * 32, 420, 4, "   :הבושתה"_h.substr(3), 13));
  EXPECT_TRUE(shows_text(*p.frame, 319, 420, 5, std::to_string(n), 14));
}

TEST(ActivityNumbers, CountingExerciseOneToNineJudgesTheKey) {
  const struct {
    Answer answer;
    bool right;
  } cases[] = {{Answer::kRight, true}, {Answer::kWrongNumber, false}, {Answer::kLetter, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    NumbersRig rig;
    rig.host.keep_frames = true;
    const auto turns = play_exercise(rig, '5', c.answer, 12);
    ASSERT_EQ(turns.size(), 12u);
    for (const Turn& t : turns) expect_exercise_screens(t, c.right);
  }
}

TEST(ActivityNumbers, CountingExerciseTenToTwentyEightJudgesTheTypedNumber) {
  const struct {
    Answer answer;
    bool right;
  } cases[] = {{Answer::kRight, true}, {Answer::kWrongNumber, false}, {Answer::kLetter, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    NumbersRig rig;
    rig.host.keep_frames = true;
    const auto turns = play_exercise(rig, '6', c.answer, 8);
    ASSERT_EQ(turns.size(), 8u);
    for (const Turn& t : turns) {
      expect_exercise_screens(t, c.right);
      EXPECT_EQ(t.prompt->J33, c.answer == Answer::kLetter ? 0 : t.question->NMBR + (c.right ? 0 : 1));
    }
  }
}

// Many visits of the two exercises, each re-seeded from the clock at its sub-menu key:
// the counts stay in 1 to 9 and 10 to 28 and reach every value, the pictures 1 to 36.
TEST(ActivityNumbers, ExerciseCountsStayInTheirRangesOverManySeeds) {
  const struct {
    char mode;
    int low, high;
  } modes[] = {{'5', 1, 9}, {'6', 10, 28}};
  for (const auto& m : modes) {
    SCOPED_TRACE(std::string("mode ") + m.mode);
    NumbersRig rig;
    rig.host.think_spread_ms = 1500;
    constexpr int kVisits = 1500, kTurnsPerVisit = 2;
    int visits = 0, turns = 0;
    rig.host.decide = [&](ChildHost& h, const Wait& w) {
      if (w.phase == Wait::kSubMenu) h.type(std::string(1, visits++ < kVisits ? m.mode : ESC));
      if (w.phase == Wait::kPrompt) h.type(std::string(1, ++turns % kTurnsPerVisit != 0 ? ENTER : ESC));
      if (w.phase == Wait::kQuestion) h.type(m.mode == '5' ? "1" : "1\r");
    };
    rig.run(NUMBERS);
    std::set<int> counts, pictures;
    std::set<std::uint32_t> seeds;
    std::uint32_t clock = 0;
    int draws = 0, unexpected_states = 0;
    for (const Wait& w : rig.host.waits) {
      if (w.phase == Wait::kSubMenu) {
        clock = w.clock_seed;
        draws = 0;
      }
      if (w.phase != Wait::kPrompt) continue;
      // A turn draws the picture and the count, from the state the sub-menu key seeded.
      draws += 2;
      if (w.seed != after_draws(clock, draws)) ++unexpected_states;
      if (w.NMPC != draw_after(clock, draws - 2, 36) + 1) ++unexpected_states;
      if (w.NMBR != draw_after(clock, draws - 1, m.high - m.low + 1) + m.low) ++unexpected_states;
      seeds.insert(clock);
      ASSERT_GE(w.NMBR, m.low);
      ASSERT_LE(w.NMBR, m.high);
      ASSERT_GE(w.NMPC, 1);
      ASSERT_LE(w.NMPC, 36);
      counts.insert(w.NMBR);
      pictures.insert(w.NMPC);
    }
    EXPECT_EQ(turns, kVisits * kTurnsPerVisit);
    EXPECT_EQ(unexpected_states, 0);
    EXPECT_GT(seeds.size(), static_cast<std::size_t>(kVisits) * 9 / 10);
    EXPECT_EQ(counts.size(), static_cast<std::size_t>(m.high - m.low + 1));
    EXPECT_EQ(pictures.size(), 36u);
  }
}

// The whole program from the sound-mode menu: '1' at the main menu, every mode of the
// activity, Esc back to the main menu and Esc to end.
TEST(ActivityNumbers, HeadlessRunThroughEveryModeAndBack) {
  TempDir data, out;
  write_pictures(data);
  std::string script = "2 1";                        // no voice; activity 1           keys 1-2
  script += " 1";                                    // mode 1                         key 3
  for (int i = 0; i < 9; ++i) script += " <Enter>";  // 1 to 9                         keys 4-12
  script += " 3 <Esc>";                              // mode 3, Esc at 10              keys 13-14
  script += " 4 7 <Esc>";                            // mode 4: seven                  keys 15-17
  script += " 5 a <Esc>";                            // mode 5: a letter is wrong      keys 18-20
  script += " 6 2 9 <Enter> <Esc>";                  // mode 6: 29 is never the count  keys 21-25
  script += " <Esc> <Esc>";                          // sub-menu, main menu            keys 26-27
  const int keys = 27;

  const HeadlessRun run = run_headless(data, out, script);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.keys_read, keys);
  EXPECT_EQ(run.tones.good, 0);
  EXPECT_EQ(run.tones.bad, 28);  // modes 5 and 6, wrong once each
  EXPECT_GE(run.tones.beeps, 45 + 7 + 1);

  EXPECT_TRUE(numbers_sub_menu(run.frame(3)));
  const Frame nine = run.frame(12);
  EXPECT_TRUE(shows_text(nine, 319, 420, 5, "9", 14));
  const std::uint8_t colour = at(nine, 32, 32);
  for (int c = 0; c < 10; ++c) EXPECT_EQ(at(nine, 63 * c + 32, 32) == colour, c < 9) << "column " << c;
  EXPECT_TRUE(numbers_sub_menu(run.frame(13)));
  const Frame ten = run.frame(14);
  for (int c = 0; c < 10; ++c) EXPECT_NE(at(ten, 63 * c + 32, 32), 0) << "column " << c;
  EXPECT_EQ(at(ten, 32, 63 + 32), 0);
  EXPECT_TRUE(shows_text(run.frame(16), 230, 300, 2, "(1-9) רפסמ שקה"_h, 13));
  EXPECT_TRUE(shows_text(run.frame(17), 319, 420, 5, "7", 14));
  EXPECT_TRUE(shows_text(run.frame(20), 319 + 3 * 32, 420, 4, "   :הבושתה"_h.substr(3), 13));
  EXPECT_TRUE(numbers_sub_menu(run.frame(keys - 1)));
  EXPECT_TRUE(shows_text(run.frame(keys), 159, 20, 4, "-1-  ןובשח"_h, 1)) << "the main menu again";
}

}  // namespace
}  // namespace heshbon::test
