// The text-field editor: keys, cells, cursor, colours and the drawing state it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graph.h"
#include "platform/machine.h"
#include "platform/screen.h"
#include "program/ukltv/ukltv.h"
#include "support/test_machine.h"

namespace heshbon {
namespace {

using Stroke = std::vector<std::uint8_t>;
using test::TestMachine;
using ukltv_detail::FIELD;

// A stroke holds the bytes one key press delivers: a single character code, or 0 followed by a
// second code for an extended key. When F1 ends the editor, fkey receives that second code, 59.
const Stroke ENT{13}, ESCAPE{27}, F1{0, 59}, LEFT{0, 75}, RIGHT{0, 77}, DEL{0, 83}, UP{0, 72}, F10{0, 68};
Stroke key(unsigned char c) { return {c}; }

// Runs the editor on the given keys. Returns false when the keys ran out while it waited
// for one, which leaves the field on the screen as it stood, cursor included.
bool edit(test::TestHost& host, std::string& text, std::int16_t len, std::int16_t col, std::int16_t row,
          const std::vector<Stroke>& keys, char& fkey, CHARSET set = {}) {
  // Strokes queued in the host do not count as typed ahead: the editor's first test for a key
  // still fails and the cursor cycles its colours. A key typed ahead has to go into the machine's
  // keyboard instead.
  for (const Stroke& s : keys) host.type(s);
  try {
    INPUTSTRE(text, len, col, row, set, fkey);
  } catch (const platform::HostStop&) {
    // The text is edited in place, so the caller can still check what the keys had done to it by
    // then.
    return false;
  }
  return true;
}

// Paints a grey background around the field at column 36, row 25 (x 576.., y 384..399).
void grey_background() {
  // Colour 7 differs from the black of a cleared band and from the colours of text and cursor, so
  // every pixel the editor touches shows. It also leaves a fill colour other than the 3 that the
  // clearing steps set.
  SetFillStyle(SolidFill, 7);
  Bar(540, 370, 639, 420);
}

// A screen holding only the text, drawn in size 2 as the editor draws it.
std::unique_ptr<platform::Screen> text_image(int x, int y, int color, const std::string& text) {
  // The reference is drawn on a screen of its own, so the machine's screen holds nothing but the
  // editor's work.
  auto s = std::make_unique<platform::Screen>();
  s->set_text_size(2);
  s->set_color(color);
  s->out_text(x, y, text);
  return s;
}

// An insertion goes in before the cursor's cell, the text is cut to the field, and the cursor
// moves right but not past the last character. So from an empty text, a gives "a" with the cursor
// still on cell 1, b gives "ba", c at cell 2 gives "bca", and d at cell 3 gives "bcda", cut to
// "bcd".
TEST(Inputstre, KeysEditTheTextWithinTheField) {
  CHARSET all;
  // With every code in the set, the row of ignored characters shows that the editor's own ranges
  // turn them away, not a missing member.
  all.set();
  struct Row {
    const char* name;
    std::string text;
    std::int16_t len;
    std::vector<Stroke> keys;
    bool ends;
    std::string result;
    char fkey;  // '?' is the value it had before
    CHARSET set;
  };
  // In the fourth row + and = reach the text, yet the last Enter does not end the editor: with an
  // empty set they do not count as something typed. Delete does not count either, so in its row
  // the first Enter is passed over and z still goes in.
  const Row rows[] = {
      {"Enter ends once something was typed", "ab", 2, {key('x'), ENT}, true, "xa", '?', {}},
      {"Esc ends at once and is reported", "ab", 2, {ESCAPE}, true, "ab", 27, {}},
      {"F1 ends at once and is reported", "ab", 2, {F1}, true, "ab", 59, {}},
      {"Enter is ignored until something was typed",
       "ab",
       2,
       {ENT, key('+'), key('*'), key('/'), key('='), ENT},
       false,
       "+=",
       0,
       {}},
      {"an empty text fills up from the cursor, which stays on the last character",
       "",
       3,
       {key('a'), key('b'), key('c'), key('d'), ENT},
       true,
       "bcd",
       '?',
       {}},
      {"insertion in the middle pushes the last character out",
       "abcd",
       4,
       {RIGHT, key('x'), ENT},
       true,
       "axbc",
       '?',
       {}},
      {"Right stops at the end of the text", "ab", 4, {RIGHT, RIGHT, RIGHT, key('x'), ENT}, true, "axb", '?', {}},
      {"Delete removes the character under the cursor",
       "abc",
       3,
       {RIGHT, DEL, ENT, key('z'), ENT},
       true,
       "azc",
       '?',
       {}},
      {"Delete past the end of the text removes nothing", "a", 3, {DEL, DEL, key('q'), ENT}, true, "q", '?', {}},
      {"a one-cell field keeps the newest character", " ", 1, {key('7'), key('8'), ENT}, true, "8", '?', {}},
      {"a field without cells takes no character", "ab", 0, {key('5'), ENT, ESCAPE}, true, "ab", 27, {}},
      {"control characters, 127 and 155 to 255 are ignored whatever the set holds",
       "ab",
       2,
       {key(1), key(8), key(9), key(10), key(127), key(155), key(255), ENT},
       false,
       "ab",
       0,
       all},
      {"other extended keys are ignored", "ab", 2, {UP, F10, ENT}, false, "ab", 0, {}},
      {"Hebrew letters are taken", "ab", 2, {key(0x80), key(0x9A), ENT}, true, "\x80\x9A", '?', {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TestMachine tm;
    std::string text = r.text;
    // Enter leaves fkey alone, so this mark must survive it, while Esc and F1 overwrite it.
    char fkey = '?';
    EXPECT_EQ(edit(tm.host, text, r.len, 36, 25, r.keys, fkey, r.set), r.ends);
    EXPECT_EQ(text, r.result);
    // In rows where the keys run out, the table's fkey is only a filler and is not compared.
    if (r.ends) {
      EXPECT_EQ(fkey, r.fkey);
    }
  }
}

TEST(Inputstre, TextsStayWithin255Characters) {
  TestMachine tm;
  std::string text(300, 'a');
  char fkey = 0;
  // Esc alone brings the text down to 255, so the cut does not depend on an insertion.
  ASSERT_TRUE(edit(tm.host, text, 400, 0, 1, {ESCAPE}, fkey));
  EXPECT_EQ(text.size(), 255u);
  ASSERT_TRUE(edit(tm.host, text, 400, 0, 1, {key('b'), ENT}, fkey));
  EXPECT_EQ(text.size(), 255u);
  // The b goes in at the front and pushes the last a out, which keeps the length at 255.
  EXPECT_EQ(text.substr(0, 2), "ba");
}

TEST(Inputstre, InitialTextInLightRedTypedTextInLightMagenta) {
  {
    TestMachine tm;
    std::string text = "8a";
    char fkey = 0;
    ASSERT_TRUE(edit(tm.host, text, 2, 36, 25, {ESCAPE}, fkey));
    // A size 2 cell is 16 pixels square; columns count from 0 and rows from 1, so column 36 is x
    // 36 * 16 = 576 and row 25 is y 24 * 16 = 384.
    const auto expected = text_image(576, 384, 12, "8a");
    // The comparison stops at row 399 because the cursor line starts at 400 and is not part of the
    // reference.
    for (int y = 370; y < 400; ++y)
      for (int x = 540; x < 640; ++x)
        ASSERT_EQ(tm.machine.screen().pixel(x, y), expected->pixel(x, y)) << x << "," << y;
  }
  {
    // "5" replaces the 8; the a, pushed to cell 2, is drawn again in 13.
    TestMachine tm;
    std::string text = "8a";
    char fkey = 0;
    ASSERT_TRUE(edit(tm.host, text, 2, 36, 25, {key('5'), ENT}, fkey));
    EXPECT_EQ(text, "58");
    const auto expected = text_image(576, 384, 13, "58");
    for (int y = 370; y < 400; ++y)
      for (int x = 540; x < 640; ++x)
        ASSERT_EQ(tm.machine.screen().pixel(x, y), expected->pixel(x, y)) << x << "," << y;
  }
}

TEST(Inputstre, CursorIsA17PixelLineBelowTheCellInTheLineStyleInForce) {
  struct Row {
    int thickness;
    std::vector<int> rows;
  };
  for (const Row& r : {Row{NormWidth, {400}}, Row{ThickWidth, {399, 400, 401}}}) {
    SCOPED_TRACE(r.thickness);
    TestMachine tm;
    grey_background();
    SetLineStyle(SolidLn, 0, r.thickness);
    // Blanks draw no pixels, so only the cursor can change the grey.
    std::string text = "  ";
    char fkey = 0;
    // Right moves the cursor to cell 2; the keys then run out while it is shown there.
    ASSERT_FALSE(edit(tm.host, text, 2, 36, 25, {RIGHT}, fkey));
    const auto& s = tm.machine.screen();
    // The range reaches past the thick line's rows 399 to 401 on both sides, so a line too thick
    // or misplaced shows up.
    for (int y = 396; y <= 404; ++y) {
      const bool on_row = std::find(r.rows.begin(), r.rows.end(), y) != r.rows.end();
      for (int x = 560; x < 630; ++x) {
        int want = 7;
        // The two cursor lines share x = 592, the end of cell 1's and the start of cell 2's. The
        // new cursor is drawn after the old one is erased, so that pixel must be 13 and this case
        // has to be tested first.
        if (on_row && x >= 592 && x <= 608)
          want = 13;  // cursor of cell 2
        else if (on_row && x >= 576 && x < 592)
          want = 0;  // cursor of cell 1, erased
        ASSERT_EQ(s.pixel(x, y), want) << x << "," << y;
      }
    }
    EXPECT_EQ(s.line_thickness(), r.thickness);
  }
}

TEST(Inputstre, ClearingStepsBlackenTheirBandAndLeaveASolidCyanFill) {
  struct Row {
    const char* name;
    // The steps are called directly, without keys, so that nothing the editor draws afterwards
    // hides the band or the fill they leave.
    void (*step)(const FIELD&);
    FIELD field;
    // The tail runs to the cell after the field and one pixel beyond: 576 + 3 * 16 = 624 for two
    // cells. A single cell is exactly 16 pixels, 592 to 607.
    int x1, x2;  // the band cleared, on rows 384 to 399
  };
  const Row rows[] = {
      {"tail from cell 1", ukltv_detail::CLRTAIL, {2, 36, 25, 1}, 576, 624},
      {"tail from cell 2", ukltv_detail::CLRTAIL, {2, 36, 25, 2}, 592, 624},
      {"cell 2 alone", ukltv_detail::CLRCELL, {2, 36, 25, 2}, 592, 607},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TestMachine tm;
    grey_background();
    r.step(r.field);
    for (int y = 380; y <= 404; ++y)
      for (int x = 560; x < 640; ++x) {
        const bool in = x >= r.x1 && x <= r.x2 && y >= 384 && y <= 399;
        ASSERT_EQ(tm.machine.screen().pixel(x, y), in ? 0 : 7) << x << "," << y;
      }
    EXPECT_EQ(tm.machine.screen().fill_pattern(), SolidFill);
    EXPECT_EQ(tm.machine.screen().fill_color(), 3);
  }
}

TEST(Inputstre, InsertingClearsTheTailOrTheOneCellAndDeleteRedrawsTheField) {
  struct Row {
    const char* name;
    std::string text;
    std::int16_t len;
    std::vector<Stroke> keys;
    int x1, x2;         // band cleared
    std::string shown;  // drawn in 13 at cell 1 over the band
  };
  const Row rows[] = {
      {"a two-cell field clears from the cursor to the cell after the field", "  ", 2, {key('5')}, 576, 624, "5"},
      {"a one-cell field clears its cell", " ", 1, {key('5')}, 576, 591, "5"},
      {"Delete clears from the cursor and draws the whole text again", "ab", 2, {RIGHT, DEL}, 592, 624, "a"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TestMachine tm;
    grey_background();
    std::string text = r.text;
    char fkey = 0;
    // No ending key is given, so the screen is examined as it stands after the last edit.
    ASSERT_FALSE(edit(tm.host, text, r.len, 36, 25, r.keys, fkey));
    const auto glyphs = text_image(576, 384, 13, r.shown);
    for (int y = 380; y < 400; ++y)
      for (int x = 560; x < 640; ++x) {
        int want = (x >= r.x1 && x <= r.x2 && y >= 384) ? 0 : 7;
        // Glyph pixels are laid over the band, since the text is drawn after the clearing.
        if (glyphs->pixel(x, y) != 0) want = 13;
        ASSERT_EQ(tm.machine.screen().pixel(x, y), want) << x << "," << y;
      }
  }
}

// The colour, text size and fill set beforehand all differ from what the editor sets, so a value
// left over can be told from one it wrote. Fill colour 5 at the end means no cell was cleared.
TEST(Inputstre, LeavesColour13TheEditorsTextSizeAndCyanFillOnlyWhenACellWasCleared) {
  struct Row {
    std::vector<Stroke> keys;
    int fill_color;
  };
  for (const Row& r :
       {Row{{ESCAPE}, 5}, Row{{LEFT, RIGHT, F1}, 5}, Row{{key('1'), ESCAPE}, 3}, Row{{DEL, ESCAPE}, 3}}) {
    TestMachine tm;
    SetColor(4);
    SetTextStyle(DefaultFont, HorizDir, 5);
    SetFillStyle(SolidFill, 5);
    SetLineStyle(SolidLn, 0, ThickWidth);
    std::string text = "  ";
    char fkey = 0;
    ASSERT_TRUE(edit(tm.host, text, 2, 36, 25, r.keys, fkey));
    const auto& s = tm.machine.screen();
    EXPECT_EQ(s.color(), 13);
    EXPECT_EQ(s.text_size(), 2);
    EXPECT_EQ(s.fill_pattern(), SolidFill);
    EXPECT_EQ(s.fill_color(), r.fill_color);
    EXPECT_EQ(s.line_thickness(), ThickWidth);
  }
}

// Records, in order, the colour of the cursor's first pixel at each wait and each failed
// test for a key ("T").
class SpyHost : public test::TestHost {
 public:
  void sleep_until(std::uint64_t until) override {
    // Pixel (576, 400) is the left end of the cursor line under cell 1, where the cursor stands
    // before the first key.
    if (!in_key_test_) trace.push_back(std::to_string(machine->screen().pixel(576, 400)));
    TestHost::sleep_until(until);
  }
  void key_test_failed() override {
    trace.push_back("T");
    // Waits made while the base class handles the failed test are kept out of the trace; only the
    // editor's own pauses between colours belong there.
    in_key_test_ = true;
    TestHost::key_test_failed();
    in_key_test_ = false;
  }
  std::vector<std::string> trace;

 private:
  bool in_key_test_ = false;
};

TEST(Inputstre, CursorCyclesColours9To13BeforeTheFirstKeyTestingForItAfterEachRound) {
  for (int polls : {0, 3}) {
    SCOPED_TRACE(polls);
    SpyHost host;
    platform::Machine machine(host, platform::MachineConfig{});
    platform::MachineScope scope(machine);
    // This must be set before the editor runs, because sleep_until reads the screen through it.
    host.machine = &machine;
    host.polls_before_key = polls;
    std::string text = "  ";
    char fkey = 0;
    // Later keys are read without any cycling.
    ASSERT_TRUE(edit(host, text, 2, 36, 25, {key('1'), key('2'), ESCAPE}, fkey));
    std::vector<std::string> expected;
    // Even with no extra polls the first test fails, so there is one round more than polls. With 3
    // polls that makes 4 rounds of a test and five colours, and 20 delays of 10 ms.
    for (int round = 0; round <= polls; ++round)
      for (const char* step : {"T", "9", "10", "11", "12", "13"}) expected.push_back(step);
    EXPECT_EQ(host.trace, expected);
    EXPECT_EQ(host.lines("delay"),
              std::vector<std::string>(static_cast<std::size_t>(5 * (polls + 1)), "delay,\"ms\":10"));
  }
}

TEST(Inputstre, AKeyTypedAheadSkipsTheColourCycling) {
  TestMachine tm;
  // The key goes straight into the machine's keyboard, so the editor's first test finds it and no
  // round of colours starts.
  tm.machine.keyboard().type_char('4');
  std::string text = "  ";
  char fkey = 0;
  ASSERT_TRUE(edit(tm.host, text, 2, 36, 25, {ENT}, fkey));
  EXPECT_EQ(text, "4 ");
  EXPECT_TRUE(tm.host.lines("delay").empty());
}

TEST(Inputstre, BlanksGivesUpTo80Copies) {
  EXPECT_EQ(ukltv_detail::BLANKS(' ', 3), "   ");
  EXPECT_EQ(ukltv_detail::BLANKS('x', 1), "x");
  EXPECT_EQ(ukltv_detail::BLANKS(' ', 0), "");
  EXPECT_EQ(ukltv_detail::BLANKS(' ', -4), "");
  // Counts above 80 are cut to 80, and zero or negative counts give an empty string.
  EXPECT_EQ(ukltv_detail::BLANKS(' ', 200), std::string(80, ' '));
}

TEST(Inputstre, HebIsAlefToTav) {
  // Codes 128 to 154 make 27 characters, the 22 Hebrew letters and the five final forms; the tests
  // of 127 and 155 fix both ends.
  EXPECT_EQ(HEB.count(), 27u);
  EXPECT_TRUE(HEB.test(128));
  EXPECT_TRUE(HEB.test(154));
  EXPECT_FALSE(HEB.test(127));
  EXPECT_FALSE(HEB.test(155));
}

}  // namespace
}  // namespace heshbon
