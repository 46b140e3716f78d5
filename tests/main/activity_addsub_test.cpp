// Activities 3 and 4 (addition and subtraction), run on a machine whose keyboard is a
// script: the screens the child sees at the sub-menu, the range question and each turn,
// the numbers drawn from the clock at every turn, and the judgement of typed answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/headless/event_json.h"
#include "platform/cp862.h"
#include "platform/machine.h"
#include "platform/screen.h"
#include "program/main/activities.h"
#include "program/registers.h"
#include "support/test_machine.h"

namespace heshbon {
namespace {

using platform::Machine;
using platform::Pixels;
using platform::Screen;

constexpr std::uint8_t kPicture = 15;  // every picture file is solid white; nothing else here is white

// What the child sees of one activity.
struct Layout {
  char key;  // at the main menu
  const char* name;
  std::string_view title;
  std::array<std::string_view, 3> examples;  // range lines
  std::array<std::string_view, 3> exercises;
  std::string_view sign;
  int sign_x, equals_x;
  std::array<std::array<int, 2>, 3> blocks;  // first column and pictures a row, in equation order
  bool subtraction;

  // The equation's numbers in the order they are written; the last is the answer.
  std::array<int, 3> terms(int j1, int j2) const {
    if (subtraction) return {j1 + j2, j1, j2};
    return {j1, j2, j1 + j2};
  }
  std::string without_result(int j1, int j2) const {
    const auto t = terms(j1, j2);
    return std::to_string(t[0]) + " " + std::string(sign) + " " + std::to_string(t[1]) + " = ";
  }
  std::string whole(int j1, int j2) const { return without_result(j1, j2) + std::to_string(terms(j1, j2)[2]); }
};

const Layout kAddition{'3',
                       "addition",
                       "רוביח"_h,
                       {"<1>..  9 דע רוביח תואמגוד"_h, "<2>.. 16 דע רוביח תואמגוד"_h, "<3>.. 24 דע רוביח תואמגוד"_h},
                       {"<1>..  9 דע רוביח לוגרית"_h, "<2>.. 16 דע רוביח לוגרית"_h, "<3>.. 24 דע רוביח לוגרית"_h},
                       "+",
                       136,
                       328,
                       {{{0, 2}, {3, 2}, {6, 4}}},
                       false};

const Layout kSubtraction{'4',
                          "subtraction",
                          "רוסיח"_h,
                          {"<1>..  9 דע רוסיח תואמגוד"_h, "<2>.. 16 דע רוסיח תואמגוד"_h, "<3>.. 24 דע רוסיח תואמגוד"_h},
                          {"<1>..  9 דע רוסיח לוגרית"_h, "<2>.. 16 דע רוסיח לוגרית"_h, "<3>.. 24 דע רוסיח לוגרית"_h},
                          "-",
                          273,
                          470,
                          {{{0, 4}, {5, 2}, {8, 2}}},
                          true};

// ---- the numbers a turn must draw ----

struct Draws {
  int picture, j1, j2;
};

// Picture and operands after re-seeding from the clock on machine m, for a level.
Draws draws_now(Machine& m, int level) {
  m.randomize();
  Draws d{m.random(36) + 1, 0, 0};
  switch (level) {
    case 1:
      d.j1 = m.random(5) + 1;
      d.j2 = m.random(4) + 1;
      break;
    case 2:
      d.j1 = m.random(7) + 3;
      d.j2 = m.random(5) + 3;
      break;
    default:  // the second operand is drawn first
      d.j2 = m.random(7) + 6;
      d.j1 = m.random(7) + 6;
      break;
  }
  return d;
}

// What a turn that starts at machine time t draws.
Draws draws_at(std::uint64_t t, int level) {
  test::TestHost host;
  Machine m(host, {});
  host.machine = &m;
  host.sleep_until(t);
  return draws_now(m, level);
}

// ---- the rig ----

// The activity on a machine whose keys come from a script. Each key may let time pass
// first (the child thinking) and may take a snapshot of the screen before it is typed.
// The number entry's answers are typed when it first tests for a key, from `answer`.
// Every turn is noted from the moment it opens its picture file.
class Rig : public test::TestHost {
 public:
  struct Key {
    std::vector<std::uint8_t> stroke;
    unsigned think_ms = 0;
    bool prompt = false;  // answers the Enter/Esc prompt: snapshot into the turn
    bool snap = false;    // snapshot into `screens`
  };
  struct Turn {
    std::uint64_t start = 0;
    int picture = 0;
    std::int16_t j1 = 0, j2 = 0, k1 = 0, j33 = 0;  // at the turn's last key
    std::vector<unsigned> tones;
    std::unique_ptr<Pixels> at_feedback;  // at the first tone of the feedback
    std::unique_ptr<Pixels> at_prompt;
  };

  Rig() : machine_(*this, platform::MachineConfig{dir_.path(), {}, 0}), scope_(machine_) {
    machine = &machine_;
    for (int n = 1; n <= 36; ++n) dir_.write("pc" + std::to_string(n) + ".dat", test::solid_picture(kPicture));
    // The buffer as a whole picture, so that the bytes a load leaves alone match too.
    const auto picture = test::solid_picture(kPicture);
    std::copy(picture.begin(), picture.end(), VSRB.begin());
    VOICE_PRESENT = false;
    SWP = 1;
  }

  Rig& key(std::vector<std::uint8_t> stroke, unsigned think_ms = 0, bool prompt = false, bool snap = false) {
    script.push_back({std::move(stroke), think_ms, prompt, snap});
    return *this;
  }
  Rig& press(std::string_view chars) {
    for (char c : chars) key({static_cast<std::uint8_t>(c)});
    return *this;
  }
  Rig& snap(char c) { return key({static_cast<std::uint8_t>(c)}, 0, false, true); }
  Rig& prompt(char c, unsigned think_ms = 0) { return key({static_cast<std::uint8_t>(c)}, think_ms, true); }

  // Runs the activity entered with the main-menu key; false when it asked for more keys.
  bool run(char activity) {
    CH = activity;
    try {
      ADDITION_SUBTRACTION();
    } catch (const platform::HostStop& stop) {
      ADD_FAILURE() << "the activity stopped: " << stop.message;
      return false;
    }
    EXPECT_TRUE(script.empty()) << script.size() << " keys left over";
    return true;
  }

  void wait_for_key() override {
    if (script.empty()) throw platform::HostStop{3, "no more keys"};
    Key k = std::move(script.front());
    script.pop_front();
    note_registers();
    if (k.prompt && !turns.empty()) turns.back().at_prompt = snapshot();
    if (k.snap) screens.push_back(snapshot());
    if (k.think_ms > 0) sleep_until(t + platform::ms_to_samples(k.think_ms));
    keys.push_back(std::move(k.stroke));
    TestHost::wait_for_key();
  }

  // Only the number entry tests for keys: the child types the answer now.
  void key_test_failed() override {
    if (keys.empty()) {
      const std::string typed = answer ? answer() : "0\r";
      for (auto it = typed.rbegin(); it != typed.rend(); ++it) script.push_front({{static_cast<std::uint8_t>(*it)}});
      keys.push_back(script.front().stroke);
      script.pop_front();
    }
    TestHost::key_test_failed();
  }

  void emit(const platform::Event& e) override {
    TestHost::emit(e);
    const std::string f = host::event_fields(e);
    if (e.kind() == platform::EventKind::kOpen) {
      Turn turn;
      turn.start = t;
      const auto at = f.find("\"file\":\"pc");
      if (at != std::string::npos) turn.picture = std::stoi(f.substr(at + 10));
      turns.push_back(std::move(turn));
    } else if (e.kind() == platform::EventKind::kSpeaker && !turns.empty()) {
      const unsigned hz = static_cast<unsigned>(std::stoul(f.substr(f.find(':') + 1)));
      if (hz == 0) return;
      Turn& turn = turns.back();
      if (!turn.at_feedback) turn.at_feedback = snapshot();
      turn.tones.push_back(hz);
    }
  }

  std::function<std::string()> answer;
  std::deque<Key> script;
  std::vector<Turn> turns;
  std::vector<std::unique_ptr<Pixels>> screens;

 private:
  std::unique_ptr<Pixels> snapshot() {
    auto p = std::make_unique<Pixels>();
    machine_.screen().snapshot(*p);
    return p;
  }
  void note_registers() {
    if (turns.empty()) return;
    Turn& turn = turns.back();
    turn.j1 = J1;
    turn.j2 = J2;
    turn.k1 = K1;
    turn.j33 = J33;
  }

  test::TempDir dir_;
  Machine machine_;
  platform::MachineScope scope_;
};

// ---- expected screens ----

void lay_block(Screen& s, int count, const std::array<int, 2>& block) {
  const auto picture = test::solid_picture(kPicture);
  for (int i = 0; i < count; ++i) s.put_image(63 * (block[0] + i % block[1]), 63 * (i / block[1]), picture);
}

void draw_sub_menu(Screen& s, const Layout& L) {
  s.clear();
  s.set_text_size(4);
  s.set_color(14);
  s.out_text(280, 10, L.title);
  s.set_text_size(3);
  s.set_color(12);
  s.out_text(150, 100, "<1>... תואמגוד"_h);
  s.out_text(150, 150, "<2>.... לוגרית"_h);
  s.out_text(150, 200, "<ESC>....האיצי"_h);
}

void draw_range_question(Screen& s, const Layout& L, bool examples) {
  s.clear();
  s.set_text_size(4);
  s.set_color(14);
  s.out_text(280, 10, L.title);
  s.set_text_size(3);
  s.set_color(12);
  const auto& lines = examples ? L.examples : L.exercises;
  for (int i = 0; i < 3; ++i) s.out_text(10, 100 + 50 * i, lines[static_cast<std::size_t>(i)]);
}

// A turn's blocks, signs and equation: the first `blocks` blocks, the signs and
// `equation` in the colour in force, and, when `redrawn`, the whole equation over it in
// light cyan.
void draw_turn(Screen& s, const Layout& L, int j1, int j2, int blocks, int colour, const std::string& equation,
               bool redrawn) {
  s.clear();
  const auto t = L.terms(j1, j2);
  for (int b = 0; b < blocks; ++b) lay_block(s, t[static_cast<std::size_t>(b)], L.blocks[static_cast<std::size_t>(b)]);
  s.set_text_size(3);
  s.set_color(colour);
  s.out_text(L.sign_x, 100, L.sign);
  s.out_text(L.equals_x, 100, "=");
  s.out_text(213, 420, equation);
  if (redrawn) {
    s.set_color(11);
    s.out_text(213, 420, L.whole(j1, j2));
  }
}

struct Rect {
  int x1, y1, x2, y2;
};
// Where the blocks and signs stand (six rows of pictures) and the equation's band right
// of the feedback word; the number entry's field, the word and the prompt line lie outside.
constexpr std::array<Rect, 2> kTurnRegions{{{0, 0, 639, 379}, {213, 420, 639, 443}}};
constexpr std::array<Rect, 1> kWholeScreen{{{0, 0, 639, 479}}};

template <std::size_t N>
std::string differences(const Pixels& got, const Screen& want, const std::array<Rect, N>& regions) {
  long count = 0;
  std::string first;
  for (const Rect& r : regions)
    for (int y = r.y1; y <= r.y2; ++y)
      for (int x = r.x1; x <= r.x2; ++x) {
        const int g = got[static_cast<std::size_t>(y * platform::kScreenWidth + x)];
        const int w = want.pixel(x, y);
        if (g == w) continue;
        if (count++ == 0)
          first = "at (" + std::to_string(x) + ", " + std::to_string(y) + ") colour " + std::to_string(g) +
                  " instead of " + std::to_string(w);
      }
  return count == 0 ? std::string() : std::to_string(count) + " pixels differ, first " + first;
}

// ---- the sub-menu and the range question ----

TEST(AdditionSubtraction, SubMenuRangeQuestionAndWayOut) {
  for (const Layout* L : {&kAddition, &kSubtraction}) {
    SCOPED_TRACE(L->name);
    Rig rig;
    rig.snap('x')                                       // an unknown key: the sub-menu again
        .key({0, platform::scan::kF1}, 0, false, true)  // both halves of a function key, too
        .snap('1')                                      // examples
        .snap('2')                                      // their range question; level 2
        .prompt(27)                                     // one turn, back to the sub-menu
        .snap('2')                                      // exercise
        .snap('1')                                      // its range question; level 1
        .prompt(27)
        .snap(27);  // leaves the activity
    ASSERT_TRUE(rig.run(L->key));
    EXPECT_EQ(CH, '1') << "the main menu must read its own key next";
    EXPECT_EQ(CHB, 27);

    Screen sub_menu, examples, exercise;
    draw_sub_menu(sub_menu, *L);
    draw_range_question(examples, *L, true);
    draw_range_question(exercise, *L, false);
    const std::array<const Screen*, 7> want{&sub_menu, &sub_menu, &sub_menu, &examples,
                                            &sub_menu, &exercise, &sub_menu};
    ASSERT_EQ(rig.screens.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(differences(*rig.screens[i], *want[i], kWholeScreen), "") << "screen " << i;
    ASSERT_EQ(rig.turns.size(), 2u);
    EXPECT_EQ(rig.turns[0].k1, 2);
    EXPECT_EQ(rig.turns[1].k1, 1);
    EXPECT_EQ(rig.turns[1].tones.size(), 14u) << "the exercise judges its answer";
  }
}

struct RangeKeyCase {
  std::uint8_t key;
  int level;
};

TEST(AdditionSubtraction, RangeKeyChoosesTheLevelAndAnyOtherKeyTheWidest) {
  const RangeKeyCase cases[] = {{'1', 1}, {'2', 2}, {'3', 3}, {'4', 3}, {'0', 3}, {'x', 3}, {27, 3}, {13, 3}};
  for (const Layout* L : {&kAddition, &kSubtraction})
    for (const RangeKeyCase& c : cases) {
      SCOPED_TRACE(std::string(L->name) + ", range key " + std::to_string(c.key));
      Rig rig;
      rig.press("1").key({c.key}).prompt(27).press("\x1b");
      ASSERT_TRUE(rig.run(L->key));
      ASSERT_EQ(rig.turns.size(), 1u);
      const Rig::Turn& turn = rig.turns[0];
      EXPECT_EQ(turn.k1, c.level);
      const Draws d = draws_at(turn.start, c.level);
      EXPECT_EQ(turn.j1, d.j1);
      EXPECT_EQ(turn.j2, d.j2);
      // A range key left in CH (Esc above all) must not reach the main menu.
      EXPECT_EQ(CH, '1');
    }
}

// ---- the turns ----

struct TurnCase {
  const Layout* layout;
  bool examples;
  int level;
};

// Four turns of a mode at a level, with the child taking different times at the prompt:
// every turn re-seeds from the clock at its start and draws its picture and operands
// in the level's order; the screen holds the blocks, signs and equation of the table,
// in light red in the first turn after the range question and in light cyan later; in
// the exercise the result block appears only after the answer.
TEST(AdditionSubtraction, TurnsShowTheBlocksSignsAndEquation) {
  std::vector<TurnCase> cases;
  for (const Layout* L : {&kAddition, &kSubtraction})
    for (bool examples : {true, false})
      for (int level = 1; level <= 3; ++level) cases.push_back({L, examples, level});
  const unsigned thinking[] = {700, 1300, 60, 0};

  for (const TurnCase& c : cases) {
    const Layout& L = *c.layout;
    SCOPED_TRACE(std::string(L.name) + (c.examples ? " examples" : " exercise") + ", level " + std::to_string(c.level));
    Rig rig;
    rig.press(c.examples ? "1" : "2").key({static_cast<std::uint8_t>('0' + c.level)});
    for (unsigned ms : thinking) rig.prompt(ms == 0 ? 27 : 13, ms);
    rig.press("\x1b");
    ASSERT_TRUE(rig.run(L.key));
    ASSERT_EQ(rig.turns.size(), std::size(thinking));

    for (std::size_t i = 0; i < rig.turns.size(); ++i) {
      SCOPED_TRACE("turn " + std::to_string(i + 1));
      const Rig::Turn& turn = rig.turns[i];
      const Draws d = draws_at(turn.start, c.level);
      EXPECT_EQ(turn.picture, d.picture);
      ASSERT_EQ(turn.j1, d.j1);
      ASSERT_EQ(turn.j2, d.j2);
      EXPECT_EQ(turn.k1, c.level);

      const int in_force = i == 0 ? 12 : 11;
      Screen want;
      ASSERT_TRUE(turn.at_prompt);
      if (c.examples) {
        draw_turn(want, L, d.j1, d.j2, 3, in_force, L.whole(d.j1, d.j2), false);
        EXPECT_EQ(differences(*turn.at_prompt, want, kTurnRegions), "") << "at the prompt";
        EXPECT_TRUE(turn.tones.empty());
      } else {
        ASSERT_TRUE(turn.at_feedback);
        draw_turn(want, L, d.j1, d.j2, 2, in_force, L.without_result(d.j1, d.j2), false);
        EXPECT_EQ(differences(*turn.at_feedback, want, kTurnRegions), "") << "at the feedback";
        draw_turn(want, L, d.j1, d.j2, 3, in_force, L.without_result(d.j1, d.j2), true);
        EXPECT_EQ(differences(*turn.at_prompt, want, kTurnRegions), "") << "at the prompt";
      }
    }
    EXPECT_EQ(CH, '1');
  }
}

// The largest numbers: 12 + 12 = 24 fills six rows of every block, all of them above
// the equation at y = 420.
TEST(AdditionSubtraction, LargestLevelThreeNumbersStayAboveTheEquation) {
  // A clock time at which a turn draws 12 and 12 at level 3.
  std::uint64_t when = 0;
  {
    test::TestHost host;
    Machine m(host, {});
    host.machine = &m;
    for (int tick = 0; tick < 20000; ++tick, when += platform::ms_to_samples(55)) {
      host.sleep_until(when);
      const Draws d = draws_now(m, 3);
      if (d.j1 == 12 && d.j2 == 12) break;
    }
    ASSERT_EQ(draws_at(when, 3).j1, 12) << "no clock time gives 12 + 12";
  }
  for (const Layout* L : {&kAddition, &kSubtraction})
    for (bool examples : {true, false}) {
      SCOPED_TRACE(std::string(L->name) + (examples ? " examples" : " exercise"));
      Rig rig;
      rig.sleep_until(when);
      rig.press(examples ? "1" : "2").press("3").prompt(27).press("\x1b");
      ASSERT_TRUE(rig.run(L->key));
      ASSERT_EQ(rig.turns.size(), 1u);
      const Rig::Turn& turn = rig.turns[0];
      ASSERT_EQ(turn.j1, 12);
      ASSERT_EQ(turn.j2, 12);
      Screen want;
      if (examples)
        draw_turn(want, *L, 12, 12, 3, 12, L->whole(12, 12), false);
      else
        draw_turn(want, *L, 12, 12, 3, 12, L->without_result(12, 12), true);
      EXPECT_EQ(differences(*turn.at_prompt, want, kTurnRegions), "");
      int below = 0;
      for (int y = 379; y < platform::kScreenHeight; ++y)
        for (int x = 0; x < platform::kScreenWidth; ++x)
          below += (*turn.at_prompt)[static_cast<std::size_t>(y * platform::kScreenWidth + x)] == kPicture;
      EXPECT_EQ(below, 0) << "picture pixels below the sixth row";
    }
}

// ---- the ranges, over many turns ----

struct Range {
  int j1_min, j1_max, j2_min, j2_max, sum_min, sum_max;
};

// Many turns of examples, each seeded from a different time: the operands and their sum
// keep to the level's range and reach both ends of it. For subtraction the difference is
// J2, so level 1 never asks for a difference of 0.
TEST(AdditionSubtraction, OperandsKeepToTheirLevelsRanges) {
  const Range ranges[] = {{1, 5, 1, 4, 2, 9}, {3, 9, 3, 7, 6, 16}, {6, 12, 6, 12, 12, 24}};
  constexpr int kTurns = 1500;
  for (const Layout* L : {&kAddition, &kSubtraction})
    for (int level = 1; level <= 3; ++level) {
      SCOPED_TRACE(std::string(L->name) + ", level " + std::to_string(level));
      Rig rig;
      rig.press("1").key({static_cast<std::uint8_t>('0' + level)});
      for (int i = 1; i < kTurns; ++i) rig.key({13}, 55 + static_cast<unsigned>(i * 389 % 1000));
      rig.press("\x1b\x1b");
      ASSERT_TRUE(rig.run(L->key));
      ASSERT_EQ(rig.turns.size(), static_cast<std::size_t>(kTurns));
      Range seen{99, -99, 99, -99, 99, -99};
      for (const Rig::Turn& turn : rig.turns) {
        seen.j1_min = std::min<int>(seen.j1_min, turn.j1);
        seen.j1_max = std::max<int>(seen.j1_max, turn.j1);
        seen.j2_min = std::min<int>(seen.j2_min, turn.j2);
        seen.j2_max = std::max<int>(seen.j2_max, turn.j2);
        seen.sum_min = std::min(seen.sum_min, turn.j1 + turn.j2);
        seen.sum_max = std::max(seen.sum_max, turn.j1 + turn.j2);
      }
      const Range& want = ranges[level - 1];
      EXPECT_EQ(seen.j1_min, want.j1_min);
      EXPECT_EQ(seen.j1_max, want.j1_max);
      EXPECT_EQ(seen.j2_min, want.j2_min);
      EXPECT_EQ(seen.j2_max, want.j2_max);
      EXPECT_EQ(seen.sum_min, want.sum_min);
      EXPECT_EQ(seen.sum_max, want.sum_max);
    }
}

// ---- judging the exercise ----

enum class Answer { kRight, kOneMore, kFirstNumber, kNotANumber };

struct JudgeCase {
  const Layout* layout;
  Answer answer;
  bool right;
};

// The typed answer against the equation's result: GOOD's tones (204 to 256 Hz) for the
// right one, BAD's (404 to 456 Hz) for any other, a text that is no number included.
TEST(AdditionSubtraction, ExerciseJudgesTheTypedAnswer) {
  const JudgeCase cases[] = {
      {&kAddition, Answer::kRight, true},           {&kAddition, Answer::kOneMore, false},
      {&kAddition, Answer::kFirstNumber, false},    {&kAddition, Answer::kNotANumber, false},
      {&kSubtraction, Answer::kRight, true},        {&kSubtraction, Answer::kOneMore, false},
      {&kSubtraction, Answer::kFirstNumber, false},  // the minuend
      {&kSubtraction, Answer::kNotANumber, false},
  };
  for (const JudgeCase& c : cases) {
    const Layout& L = *c.layout;
    SCOPED_TRACE(std::string(L.name) + ", answer kind " + std::to_string(static_cast<int>(c.answer)));
    Rig rig;
    rig.answer = [&] {
      const auto t = L.terms(J1, J2);
      switch (c.answer) {
        case Answer::kRight: return std::to_string(t[2]) + "\r";
        case Answer::kOneMore: return std::to_string(t[2] + 1) + "\r";
        case Answer::kFirstNumber: return std::to_string(t[0]) + "\r";
        case Answer::kNotANumber: break;
      }
      return std::string("\x80\r");  // alef
    };
    rig.press("23").prompt(13, 900).prompt(27).press("\x1b");  // two turns at level 3: two-digit answers
    ASSERT_TRUE(rig.run(L.key));
    ASSERT_EQ(rig.turns.size(), 2u);
    for (const Rig::Turn& turn : rig.turns) {
      ASSERT_EQ(turn.tones.size(), 14u);
      const unsigned low = c.right ? 204 : 404, high = c.right ? 256 : 456;
      for (unsigned hz : turn.tones) EXPECT_TRUE(hz >= low && hz <= high) << hz << " Hz";
      const auto t = L.terms(turn.j1, turn.j2);
      const int typed = c.answer == Answer::kRight         ? t[2]
                        : c.answer == Answer::kOneMore     ? t[2] + 1
                        : c.answer == Answer::kFirstNumber ? t[0]
                                                           : 0;
      EXPECT_EQ(turn.j33, typed);
    }
  }
}

}  // namespace
}  // namespace heshbon
