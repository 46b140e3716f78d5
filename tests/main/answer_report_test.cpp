// The answers the activities report: for every activity that judges answers, right and
// wrong answers give one report each, with the question as the screen showed it, the keys
// typed, and a verdict that agrees with the feedback the child then hears.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "child_at_keyboard.h"
#include "program/main/activities.h"
#include "program/screen/feedback.h"

namespace heshbon {
namespace {

using test::ChildHost;
using test::ChildRig;
using test::Wait;

// What the child does when the program next waits: keys, or the right answer, a wrong
// one or Esc to the question on the screen.
struct Step {
  enum Kind { kKeys, kRight, kWrong, kEscape } kind = kKeys;
  std::string keys;
};
Step keys(std::string k) { return {Step::kKeys, std::move(k)}; }
const Step kRight{Step::kRight, {}};
const Step kWrong{Step::kWrong, {}};
const Step kEscape{Step::kEscape, {}};

std::string sign(int left, int right) { return left > right ? ">" : left < right ? "<" : "="; }
std::string other_sign(const std::string& s) { return s == "<" ? ">" : "<"; }

// The question on the screen, read from the registers: what the report must say, the
// right answer and a wrong one.
struct Asked {
  std::string question, mode;
  int level = 0;
  std::string right, wrong;
};

Asked asked(int activity, bool typed_entry) {
  Asked a;
  switch (activity) {
    case 1:
      a.question = "how many: " + CST(NMBR);
      a.level = typed_entry ? 2 : 1;
      a.right = CST(NMBR);
      a.wrong = CST(typed_entry ? NMBR + 1 : NMBR % 9 + 1);
      break;
    case 2:
      a.question = CST(J1) + " ? " + CST(J2);
      a.right = std::string(1, CH);
      a.wrong = other_sign(a.right);
      break;
    case 3:
      a.question = CST(J1) + " + " + CST(J2) + " = ?";
      a.mode = "addition";
      a.level = K1;
      a.right = CST(J1 + J2);
      a.wrong = CST(J1 + J2 + 1);
      break;
    case 4:
      a.question = CST(J1 + J2) + " - " + CST(J1) + " = ?";
      a.mode = "subtraction";
      a.level = K1;
      a.right = CST(J2);
      a.wrong = CST(J2 + 1);
      break;
    case 5:
      a.question = K1 == 1 ? CST(J1) + " + ? = " + CST(J1 + J2) : CST(J1 + J2) + " - ? = " + CST(J1);
      a.mode = K1 == 1 ? "addition" : "subtraction";
      a.right = CST(NMBR);
      a.wrong = CST((NMBR + 1) % 10);
      break;
    case 6:
      a.question = CST(K1) + "+" + CST(K2) + " ? " + CST(K3) + "+" + CST(K4);
      a.right = sign(K1 + K2, K3 + K4);
      a.wrong = other_sign(a.right);
      break;
    default: break;
  }
  return a;
}

struct Case {
  const char* name;
  int activity;
  char menu_key;  // CH on entry, as the main menu leaves it
  void (*run)();
  bool typed_entry;  // answers are typed into the number entry and ended with Enter
  std::vector<Step> steps;
};

const Step kEnter = keys("\r");
const Step kEsc = keys("\x1b");

TEST(AnswerReport, EachActivityReportsItsAnswersAsJudged) {
  const std::vector<Case> cases = {
      {"counting, one key", 1, '1', NUMBERS, false, {keys("5"), kRight, kEnter, kWrong, kEsc, kEsc}},
      {"counting, typed", 1, '1', NUMBERS, true, {keys("6"), kRight, kEnter, kWrong, kEsc, kEsc}},
      // Esc as the answer is a key like any other, and wrong.
      {"relation", 2, '2', RELATION, false, {keys("2"), kRight, kEnter, kWrong, kEnter, kEscape, kEsc, kEsc}},
      {"addition", 3, '3', ADDITION_SUBTRACTION, true, {keys("2"), keys("2"), kRight, kEnter, kWrong, kEsc, kEsc}},
      {"subtraction", 4, '4', ADDITION_SUBTRACTION, true, {keys("2"), keys("1"), kWrong, kEnter, kRight, kEsc, kEsc}},
      {"the box", 5, '5', BOX, false, {kRight, kEnter, kWrong, kEnter, kRight, kEsc}},
      {"expressions", 6, '6', EXPRESSIONS, false, {kWrong, kEnter, kRight, kEsc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildRig rig;
    CH = c.menu_key;
    std::size_t next = 0;
    struct Given {
      Asked asked;
      std::string typed;
      bool right;
    };
    std::vector<Given> given;
    rig.host.decide = [&](ChildHost& h, const Wait&) {
      if (next >= c.steps.size()) return;  // the run ends as a failure: more waits than steps
      const Step& step = c.steps[next++];
      if (step.kind == Step::kKeys) {
        h.type(step.keys);
        return;
      }
      const Asked a = asked(c.activity, c.typed_entry);
      if (step.kind == Step::kEscape) {
        given.push_back({a, "<Esc>", false});
        h.type("\x1b");
        return;
      }
      const bool right = step.kind == Step::kRight;
      given.push_back({a, right ? a.right : a.wrong, right});
      h.type(given.back().typed + (c.typed_entry ? "\r" : ""));
    };
    rig.run(c.run);
    EXPECT_EQ(next, c.steps.size());

    const auto& reported = rig.host.answers;
    ASSERT_EQ(reported.size(), given.size());
    for (std::size_t i = 0; i < given.size(); ++i) {
      SCOPED_TRACE("answer " + std::to_string(i + 1));
      const AnswerReport& r = reported[i].answer;
      EXPECT_EQ(r.activity, c.activity);
      EXPECT_EQ(r.mode, given[i].asked.mode);
      EXPECT_EQ(r.level, given[i].asked.level);
      EXPECT_EQ(r.question, given[i].asked.question);
      EXPECT_EQ(r.expected, given[i].asked.right);
      EXPECT_EQ(r.typed, given[i].typed);
      EXPECT_EQ(r.right, given[i].right);
      // The feedback that follows is the verdict's: fourteen tones of praise or of a mistake.
      ASSERT_LT(reported[i].waits_before, rig.host.waits.size());
      const Wait& after = rig.host.waits[reported[i].waits_before];
      EXPECT_EQ(after.good_tones, r.right ? 14 : 0);
      EXPECT_EQ(after.bad_tones, r.right ? 0 : 14);
    }
  }
}

// The whole program, headless: the answer is a line of the events file, and the tones of
// the feedback after it are the verdict's (GOOD's first tone is 204 Hz, BAD's 404 Hz).
TEST(AnswerReport, HeadlessEventsCarryTheAnswer) {
  test::TempDir data, out;
  test::write_pictures(data);
  const auto events = out.path() / "events.jsonl";
  const std::regex answer_line(
      R"re(\{"t":[0-9.]+,"ev":"answer","activity":6,"question":"([0-9]+)\+([0-9]+) \? ([0-9]+)\+([0-9]+)",)re"
      R"re("expected":"([<=>])","answer":"([<=>])","right":(true|false)\})re");
  for (const std::string typed : {"<", "=", ">"}) {
    SCOPED_TRACE(typed);
    const test::RunResult run = test::run_heshbon({"--headless", "--data", data.path().string(), "--keys",
                                                   "2 6 " + typed + " <Esc> <Esc>", "--events", events.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    int answers = 0;
    std::string verdict, tone;
    for (const std::string& line : test::read_lines(events)) {
      std::smatch m;
      if (std::regex_match(line, m, answer_line)) {
        ++answers;
        const std::string right = sign(std::stoi(m[1]) + std::stoi(m[2]), std::stoi(m[3]) + std::stoi(m[4]));
        EXPECT_EQ(m[5], right);
        EXPECT_EQ(m[6], typed);
        verdict = m[7];
        EXPECT_EQ(verdict, typed == right ? "true" : "false");
      } else if (answers == 1 && tone.empty() && line.find("\"ev\":\"speaker\"") != std::string::npos) {
        tone = line.substr(line.find("\"hz\":"));
      }
    }
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(tone, verdict == "true" ? "\"hz\":204}" : "\"hz\":404}");
  }
}

}  // namespace
}  // namespace heshbon
