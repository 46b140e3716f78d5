// The number entry: keys typed into the two-cell field and the number they give.
#include "program/screen/number_entry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "program/registers.h"
#include "support/test_machine.h"

namespace heshbon {
namespace {

using Stroke = std::vector<std::uint8_t>;
using test::TestMachine;

const Stroke ENT{13}, ESCAPE{27}, F1{0, 59}, LEFT{0, 75}, RIGHT{0, 77}, DEL{0, 83}, HOME{0, 71};
Stroke key(unsigned char c) { return {c}; }

// The cell (1 or 2) whose 17-pixel cursor line is drawn in colour 13 on row 400; 0 when
// no cursor is shown, -1 when row 400 holds anything else.
int cursor_cell(const platform::Screen& s) {
  int first = -1, last = -1, count = 0;
  for (int x = 0; x < platform::kScreenWidth; ++x) {
    const auto p = s.pixel(x, 400);
    if (p == 0) continue;
    if (p != 13) return -1;
    if (first < 0) first = x;
    last = x;
    ++count;
  }
  if (count == 0) return 0;
  if (count != 17 || last != first + 16 || first % 16 != 0) return -1;
  return first / 16 - 36 + 1;
}

struct Row {
  const char* name;
  std::vector<Stroke> keys;
  bool ends;          // false: the field still waits for a key when the keys run out
  std::string text;   // STRALL: after the trim when the entry ended, as edited so far if not
  std::int16_t j33;   // when it ended
  char chk;           // when it ended; 'x' is the value it had before
  int cursor;         // the cell the cursor waits on, when it did not end
  std::string shown;  // what the two cells show, in colour 13
};

TEST(NumberEntry, KeysGiveTheTextTheNumberAndTheKeyThatEndedTheEntry) {
  const std::string alef = "\x80";
  const Row rows[] = {
      {"one digit", {key('7'), ENT}, true, "7", 7, 'x', 0, "7"},
      {"two digits", {key('1'), key('2'), ENT}, true, "12", 12, 'x', 0, "12"},
      {"a third digit replaces the second", {key('1'), key('2'), key('3'), ENT}, true, "13", 13, 'x', 0, "13"},
      {"after one digit the cursor is on cell 2", {key('7')}, false, "7 ", 0, 0, 2, "7"},
      {"a third digit keeps the cursor on cell 2", {key('1'), key('2'), key('3')}, false, "13", 0, 0, 2, "13"},
      {"Enter before any key is ignored", {ENT}, false, "  ", 0, 0, 1, ""},
      {"Esc at once", {ESCAPE}, true, " ", 0, 27, 0, ""},
      {"F1 at once", {F1}, true, " ", 0, 59, 0, ""},
      {"Esc after a digit keeps the digit", {key('4'), ESCAPE}, true, "4", 4, 27, 0, "4"},
      {"Right at once moves onto the second blank", {RIGHT}, false, "  ", 0, 0, 2, ""},
      {"Right at once, then 5", {RIGHT, key('5'), ENT}, true, " 5", 5, 'x', 0, " 5"},
      {"Left at cell 1 is ignored", {LEFT}, false, "  ", 0, 0, 1, ""},
      {"Right at cell 2 is ignored", {RIGHT, RIGHT}, false, "  ", 0, 0, 2, ""},
      {"Left goes back to cell 1", {key('7'), LEFT}, false, "7 ", 0, 0, 1, "7"},
      {"7 Left Delete leaves an empty text", {key('7'), LEFT, DEL, ENT}, true, "", 0, 'x', 0, ""},
      {"Delete at the end of a short text, then two digits",
       {key('7'), LEFT, DEL, DEL, key('5'), key('6'), ENT},
       true,
       "65",
       65,
       'x',
       0,
       "65"},
      {"a minus sign alone does not let Enter end", {key('-'), ENT}, false, "- ", 0, 0, 2, "-"},
      {"a minus sign and a digit", {key('-'), ENT, key('5'), ENT}, true, "-5", -5, 'x', 0, "-5"},
      {"c is an operator sign too", {key('c'), ENT}, false, "c ", 0, 0, 2, "c"},
      {"a hexadecimal number", {key('$'), key('F'), ENT}, true, "$F", 15, 'x', 0, "$F"},
      {"a blank counts as typed", {key(' '), ENT}, true, " ", 0, 'x', 0, ""},
      {"a Hebrew letter is shown and gives 0", {key(0x80), ENT}, true, alef, 0, 'x', 0, alef},
      {"Backspace, Tab, DEL, 155 to 255 and other extended keys change nothing",
       {key(8), key(9), key(127), key(155), key(200), key(255), HOME, ENT},
       false,
       "  ",
       0,
       0,
       1,
       ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TestMachine tm;
    STRALL = "old";
    J33 = -99;
    CHK = 'x';
    for (const Stroke& s : r.keys) tm.host.type(s);
    bool ended = true;
    try {
      READNM();
    } catch (const platform::HostStop&) {
      ended = false;  // the keys ran out while the field waited for one
    }
    ASSERT_EQ(ended, r.ends);
    EXPECT_EQ(STRALL, r.text);
    if (ended) {
      EXPECT_EQ(J33, r.j33);
      EXPECT_EQ(CHK, r.chk);
      EXPECT_EQ(cursor_cell(tm.machine.screen()), 0) << "the cursor is erased at the end";
    } else {
      EXPECT_EQ(J33, -99);
      EXPECT_EQ(cursor_cell(tm.machine.screen()), r.cursor);
    }
    auto expected = std::make_unique<platform::Screen>();
    expected->set_text_size(2);
    expected->set_color(13);
    expected->out_text(576, 384, r.shown);
    for (int y = 376; y < 400; ++y)
      for (int x = 540; x < platform::kScreenWidth; ++x)
        ASSERT_EQ(tm.machine.screen().pixel(x, y), expected->pixel(x, y)) << x << ", " << y;
  }
}

TEST(NumberEntry, StartsFromTwoBlanksEveryTime) {
  TestMachine tm;
  for (const Stroke& s : {key('1'), key('2'), ENT, key('3'), ENT}) tm.host.type(s);
  READNM();
  EXPECT_EQ(J33, 12);
  READNM();
  EXPECT_EQ(STRALL, "3");
  EXPECT_EQ(J33, 3);
}

}  // namespace
}  // namespace heshbon
