// Activity 2, relation: its sub-menu, the examples and the exercise, driven by a child at
// the keyboard.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "child_at_keyboard.h"
#include "program/main/activities.h"

namespace heshbon::test {
namespace {

constexpr int kLineX = 213;  // the relation's text line at (GetMaxX div 3, 420)

bool relation_sub_menu(const Frame& f) { return shows_text(f, 280, 10, 4, "סחי"_h, 14); }

struct RelationRig : ChildRig {
  RelationRig() { host.is_sub_menu = relation_sub_menu; }
};

std::string line_with_sign(const Wait& w) {
  return std::to_string(w.J1) + "  " + std::string(1, w.CH) + "  " + std::to_string(w.J2);
}

// J1 pictures in columns 0 to 3 and J2 in columns 6 to 9, four a row from the top, all
// of the picture loaded; columns 4 and 5 empty.
bool shows_blocks(const Wait& w) {
  const std::uint8_t colour = picture_colour(w.NMPC);
  for (int r = 0; r < kGridRows; ++r)
    for (int c = 0; c < kGridColumns; ++c) {
      const bool expect = (c < 4 && r * 4 + c < w.J1) || (c >= 6 && r * 4 + c - 6 < w.J2);
      if ((w.cells[r][c] == colour) != expect) return false;
    }
  return true;
}

// The sign agrees with the two quantities.
bool relation_holds(const Wait& w) {
  switch (w.CH) {
    case '=': return w.J1 == w.J2;
    case '>': return w.J1 > w.J2;
    case '<': return w.J1 < w.J2;
    default: return false;
  }
}

// Random draws of one turn: the picture, the kind, then one quantity or two.
int draws_of(const Wait& w) { return w.CH == '=' ? 3 : 4; }

TEST(ActivityRelation, SubMenuRedrawsOnOtherKeysAndReseedsAfterEveryKey) {
  RelationRig rig;
  rig.host.keep_frames = true;
  rig.type("x1\x1b\x1b");  // another key, the examples left at their first prompt, Esc
  rig.run(RELATION);
  const auto& w = rig.host.waits;
  ASSERT_EQ(w.size(), 4u);
  for (int i : {0, 1, 3}) {
    ASSERT_EQ(w[i].phase, Wait::kSubMenu) << "wait " << i;
    const Frame& f = *w[i].frame;
    EXPECT_TRUE(shows_text(f, 260, 100, 2, "=    הווש"_h, 13));
    EXPECT_TRUE(shows_text(f, 260, 150, 2, "<     ןטק"_h, 13));
    EXPECT_TRUE(shows_text(f, 260, 200, 2, ">    לודג"_h, 13));
    EXPECT_TRUE(shows_text(f, 150, 300, 3, "<1>... תואמגוד"_h, 12));
    EXPECT_TRUE(shows_text(f, 150, 350, 3, "<2>.... לוגרית"_h, 12));
    EXPECT_TRUE(shows_text(f, 150, 400, 3, "<ESC>....האיצי"_h, 12));
  }
  EXPECT_EQ(w[2].phase, Wait::kPrompt);
  EXPECT_EQ(w[1].seed, w[0].clock_seed);
  EXPECT_EQ(w[2].seed, after_draws(w[1].clock_seed, draws_of(w[2])));
  EXPECT_EQ(RandSeed(), w[3].clock_seed);
  EXPECT_NE(w[0].clock_seed, w[1].clock_seed);
}

// Each example shows the two blocks, the right sign between them and the line
// "J1  sign  J2", light red in the first turn and in the prompt's light cyan later; every
// turn is re-seeded from the clock.
TEST(ActivityRelation, ExamplesShowTheBlocksWithTheRightSign) {
  RelationRig rig;
  rig.host.keep_frames = true;
  constexpr int kTurns = 30;
  rig.type("1" + std::string(kTurns - 1, ENTER) + "\x1b\x1b");
  rig.run(RELATION);
  const auto& waits = rig.host.waits;
  ASSERT_EQ(waits.size(), static_cast<std::size_t>(kTurns + 2));
  for (int i = 1; i <= kTurns; ++i) {
    const Wait& w = waits[i];
    SCOPED_TRACE("turn " + std::to_string(i) + ": " + line_with_sign(w));
    ASSERT_EQ(w.phase, Wait::kPrompt);
    EXPECT_TRUE(relation_holds(w));
    EXPECT_TRUE(shows_blocks(w));
    const int colour = i == 1 ? 12 : 11;
    EXPECT_TRUE(shows_text(*w.frame, 315, 100, 3, std::string(1, w.CH), colour));
    EXPECT_TRUE(shows_text(*w.frame, kLineX, 420, 3, line_with_sign(w), colour));
    EXPECT_EQ(w.seed, after_draws(waits[i - 1].clock_seed, draws_of(w)));
  }
  EXPECT_EQ(waits.back().phase, Wait::kSubMenu);
}

enum class Sign { kRight, kRightWithoutShift, kAlwaysEqual, kWrong, kEsc, kLetter };

// The key the child types for the right sign `right`.
char sign_key(Sign s, char right) {
  switch (s) {
    case Sign::kRight: return right;
    case Sign::kRightWithoutShift: return right == '<' ? ',' : right == '>' ? '.' : '=';
    case Sign::kAlwaysEqual: return '=';
    case Sign::kWrong: return right == '=' ? '<' : right == '<' ? '.' : '=';
    case Sign::kEsc: return ESC;
    case Sign::kLetter: return 'x';
  }
  return 0;
}

// The sign drawn for a key: ',' and '.' are '<' and '>', every other key as typed.
char shown_sign(char key) { return key == ',' ? '<' : key == '.' ? '>' : key; }

struct ExerciseTurn {
  const Wait* question;
  const Wait* prompt;
  char key;
};

// Plays `turns` turns of the exercise, typing each sign as told, then leaves.
std::vector<ExerciseTurn> play_exercise(RelationRig& rig, Sign sign, int turns) {
  int played = 0;
  bool entered = false;
  std::vector<char> typed;
  rig.host.decide = [&](ChildHost& h, const Wait& w) {
    switch (w.phase) {
      case Wait::kSubMenu:
        h.type(std::string(1, entered ? ESC : '2'));
        entered = true;
        break;
      case Wait::kPrompt: h.type(std::string(1, ++played < turns ? ENTER : ESC)); break;
      case Wait::kQuestion:
        typed.push_back(sign_key(sign, w.CH));
        h.type(std::string(1, typed.back()));
        break;
    }
  };
  rig.run(RELATION);
  std::vector<ExerciseTurn> out;
  const auto& waits = rig.host.waits;
  for (std::size_t i = 0; i + 1 < waits.size(); ++i)
    if (waits[i].phase == Wait::kQuestion) {
      EXPECT_EQ(waits[i + 1].phase, Wait::kPrompt) << "the answer is followed by the prompt";
      out.push_back({&waits[i], &waits[i + 1], typed[out.size()]});
    }
  return out;
}

TEST(ActivityRelation, ExerciseJudgesTheTypedSign) {
  const struct {
    const char* name;
    Sign sign;
  } cases[] = {
      {"the right sign", Sign::kRight},
      {"',' for '<' and '.' for '>'", Sign::kRightWithoutShift},
      {"'=' whatever is shown", Sign::kAlwaysEqual},
      {"a wrong sign", Sign::kWrong},
      {"Esc", Sign::kEsc},
      {"a letter", Sign::kLetter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelationRig rig;
    rig.host.keep_frames = true;
    constexpr int kTurns = 30;
    const auto turns = play_exercise(rig, c.sign, kTurns);
    ASSERT_EQ(turns.size(), static_cast<std::size_t>(kTurns)) << "Esc as the sign does not leave";
    EXPECT_EQ(rig.host.waits.back().phase, Wait::kSubMenu);
    for (std::size_t i = 0; i < turns.size(); ++i) {
      const Wait& q = *turns[i].question;
      const Wait& p = *turns[i].prompt;
      SCOPED_TRACE("turn " + std::to_string(i + 1) + ": " + line_with_sign(q));
      const int colour = i == 0 ? 12 : 11;
      EXPECT_TRUE(relation_holds(q));
      EXPECT_TRUE(shows_blocks(q));
      EXPECT_TRUE(shows_text(*q.frame, 20, 300, 3, "סחיה ןמיס תא שקה"_h, colour));
      EXPECT_TRUE(shows_text(*q.frame, 20, 340, 3, "> וא  =  וא  <"_h, colour));
      EXPECT_TRUE(shows_text(*q.frame, kLineX, 420, 3, std::to_string(q.J1) + "     " + std::to_string(q.J2), colour));

      const char sign = shown_sign(turns[i].key);
      EXPECT_EQ(p.CHN, sign);
      if (sign != ESC) {
        EXPECT_TRUE(shows_text(*p.frame, 315, 100, 3, std::string(1, sign), colour));
      }
      const bool right = sign == q.CH;
      EXPECT_EQ(right, c.sign == Sign::kRight || c.sign == Sign::kRightWithoutShift ||
                           (c.sign == Sign::kAlwaysEqual && q.J1 == q.J2));
      EXPECT_EQ(p.good_tones, right ? 14 : 0);
      EXPECT_EQ(p.bad_tones, right ? 0 : 14);
      // The line is redrawn in place in light magenta with the right sign in its gap.
      EXPECT_TRUE(shows_text(*p.frame, kLineX, 420, 3, line_with_sign(q), 13));
      EXPECT_TRUE(colour_absent(*p.frame, kLineX, 420, 639, 443, colour));
    }
  }
}

// Thousands of turns, each re-seeded from the clock: the three relations come about
// equally often; equal blocks hold 1 to A pictures; of an unequal pair the larger holds
// 2 to A and the smaller 1 to one less than the larger. The blocks match the numbers, and even 24
// pictures stay above the text line at y = 420.
TEST(ActivityRelation, QuantitiesStayInTheirRangesOverManySeeds) {
  const struct {
    char mode;
    int most;
  } modes[] = {{'1', 24}, {'2', 16}};
  for (const auto& m : modes) {
    SCOPED_TRACE(std::string("mode ") + m.mode);
    RelationRig rig;
    rig.host.think_spread_ms = 1500;
    constexpr int kTurns = 2000;
    int played = 0, faults = 0, below_line = 0;
    std::uint32_t clock = 0;
    rig.host.decide = [&](ChildHost& h, const Wait& w) {
      if (w.phase == Wait::kSubMenu) h.type(std::string(1, played == 0 ? m.mode : ESC));
      if (w.phase == Wait::kQuestion) h.type("=");
      if (w.phase == Wait::kPrompt) h.type(std::string(1, ++played < kTurns ? ENTER : ESC));
    };
    std::map<char, int> kinds;
    std::set<int> equal, larger;
    std::set<int> smaller;
    rig.host.inspect = [&](const Wait& w, const Frame& f) {
      // Every turn is seeded as the key before it (sub-menu or prompt) is typed.
      if (w.phase == Wait::kSubMenu) clock = w.clock_seed;
      if (w.phase != Wait::kPrompt) return;
      ++kinds[w.CH];
      if (!relation_holds(w) || !shows_blocks(w) || w.seed != after_draws(clock, draws_of(w))) ++faults;
      const int big = std::max(w.J1, w.J2), small = std::min(w.J1, w.J2);
      if (w.CH == '=') equal.insert(w.J1);
      if (w.CH != '=') {
        larger.insert(big);
        smaller.insert(small);
        if (big < 2 || small < 1) ++faults;
      }
      if (big > m.most || small < 1) ++faults;
      // Nothing of the pictures below their sixth row (the examples have no feedback word
      // there; the exercise's trail of colours lies in the lower left corner).
      const std::uint8_t colour = picture_colour(w.NMPC);
      if (m.mode == '1' && !colour_absent(f, 0, 379, 639, 479, colour)) ++below_line;
      clock = w.clock_seed;
    };
    rig.run(RELATION);
    EXPECT_EQ(played, kTurns);
    EXPECT_EQ(faults, 0);
    EXPECT_EQ(below_line, 0);
    for (char sign : {'=', '<', '>'}) {
      EXPECT_GT(kinds[sign], kTurns * 28 / 100) << sign;
      EXPECT_LT(kinds[sign], kTurns * 39 / 100) << sign;
    }
    EXPECT_EQ(equal.size(), static_cast<std::size_t>(m.most));
    EXPECT_EQ(*equal.begin(), 1);
    EXPECT_EQ(larger.size(), static_cast<std::size_t>(m.most - 1));
    EXPECT_EQ(*larger.begin(), 2);
    EXPECT_EQ(smaller.size(), static_cast<std::size_t>(m.most - 1));
  }
}

// The whole program: '2' at the main menu, the examples and the exercise, Esc back to
// the main menu and Esc to end.
TEST(ActivityRelation, HeadlessRunThroughBothModesAndBack) {
  TempDir data, out;
  write_pictures(data);
  // Keys: no voice, activity 2 (1-2); examples, two turns (3-5); exercise, two signs
  // (6-10); Esc at the sub-menu (11) and at the main menu (12).
  const HeadlessRun run = run_headless(data, out, "2 2 1 <Enter> <Esc> 2 < <Enter> , <Esc> <Esc> <Esc>");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.keys_read, 12);
  EXPECT_EQ(run.tones.good + run.tones.bad, 28);
  EXPECT_EQ(run.tones.beeps, 0);

  EXPECT_TRUE(relation_sub_menu(run.frame(3)));
  const Frame first = run.frame(4), second = run.frame(5);
  EXPECT_FALSE(colour_absent(first, kLineX, 420, 639, 443, 12));
  EXPECT_FALSE(colour_absent(second, kLineX, 420, 639, 443, 11));
  EXPECT_TRUE(colour_absent(second, kLineX, 420, 639, 443, 12));
  EXPECT_TRUE(relation_sub_menu(run.frame(6)));
  EXPECT_TRUE(shows_text(run.frame(7), 20, 300, 3, "סחיה ןמיס תא שקה"_h, 12));
  EXPECT_TRUE(shows_text(run.frame(9), 20, 300, 3, "סחיה ןמיס תא שקה"_h, 11));
  EXPECT_TRUE(relation_sub_menu(run.frame(11)));
  EXPECT_TRUE(shows_text(run.frame(12), 159, 20, 4, "-1-  ןובשח"_h, 1)) << "the main menu again";
}

}  // namespace
}  // namespace heshbon::test
