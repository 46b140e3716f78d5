// The counting displays: pictures on the 63-pixel grid, the digits, the counting beeps.
#include "program/screen/counting.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/graph.h"
#include "program/registers.h"
#include "support/test_machine.h"

namespace heshbon {
namespace {

using test::TestMachine;

// The tests set the registers, call one drawing procedure, and check the screen and the registers
// it leaves. SetUp fills VSRB with a picture of one colour, so a single pixel tells whether a cell
// is filled. The machine, with its screen and event log, lasts for a whole test, so loops over
// several cases clear both before each case.
class Counting : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto picture = test::solid_picture(9);
    std::copy(picture.begin(), picture.end(), VSRB.begin());
  }
  // The cells (column, row) that hold a picture, judged by a pixel inside each cell.
  std::vector<std::pair<int, int>> cells() {
    // Row by row, left to right: the comparisons depend on this order, and expected lists must be
    // built the same way. The last cell, column 9 of row 6, is read at (597, 408).
    std::vector<std::pair<int, int>> out;
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 10; ++c)
        if (tm.machine.screen().pixel(63 * c + 30, 63 * r + 30) == 9) out.emplace_back(c, r);
    return out;
  }
  TestMachine tm;
};

// Both ends are included; a "to" below "from" gives no cells, as in row(0, 0, -1) for a number
// without units.
std::vector<std::pair<int, int>> row(int r, int from, int to) {
  std::vector<std::pair<int, int>> out;
  for (int c = from; c <= to; ++c) out.emplace_back(c, r);
  return out;
}

TEST_F(Counting, NumbersDrawFullRowsAtOnceThenUnitsEachWithItsBeep) {
  struct Case {
    int number;
    int units;
    int full_rows;
  };
  // 10 is one full row and no beep; 29 is two full rows and 9 units, so 54 sound events and 2070
  // ms.
  for (const Case& c : {Case{0, 0, 0}, Case{7, 7, 0}, Case{10, 0, 1}, Case{29, 9, 2}}) {
    SCOPED_TRACE(c.number);
    tm.machine.screen().clear();
    tm.host.events.clear();
    const std::uint64_t start = tm.host.t;
    NMBR = static_cast<std::int16_t>(c.number);
    SWP = 1;
    NMPIC();
    std::vector<std::pair<int, int>> expected;
    for (int r = 0; r < c.full_rows; ++r) {
      const auto full = row(r, 0, 9);
      expected.insert(expected.end(), full.begin(), full.end());
    }
    const auto last = row(c.full_rows, 0, c.units - 1);
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_EQ(cells(), expected);
    // Each unit: 240 Hz for 100 ms, 440 Hz for 30 ms, off, 100 ms pause.
    std::vector<std::string> sounds;
    for (int u = 0; u < c.units; ++u)
      for (const char* e : {"speaker,\"hz\":240", "delay,\"ms\":100", "speaker,\"hz\":440", "delay,\"ms\":30",
                            "speaker,\"hz\":0", "delay,\"ms\":100"})
        sounds.emplace_back(e);
    std::vector<std::string> got;
    for (const auto& r : tm.host.events) got.push_back(r.kind + r.fields);
    // The whole event log is compared, so a beep for a full row fails too.
    EXPECT_EQ(got, sounds);
    EXPECT_EQ(tm.host.t - start, platform::ms_to_samples(230u * static_cast<unsigned>(c.units)));
    EXPECT_EQ(NMJ, c.full_rows);
    EXPECT_EQ(NMI, c.units);
    EXPECT_EQ(J, c.full_rows);
    if (c.units > 0) {
      EXPECT_EQ(I, c.units - 1);
    }
    EXPECT_EQ(tm.machine.screen().text_size(), 5);
    EXPECT_EQ(tm.machine.screen().color(), 14);
  }
}

TEST_F(Counting, DigitsAreWrittenOnlyWhenSwitchedOn) {
  NMBR = 29;
  SWP = 1;
  PRNM();
  EXPECT_EQ(VCNM, "29");
  bool yellow = false;
  // At text size 5 a character is 40 pixels square, so two digits span x 319 to 398 and y 420 to
  // 459.
  for (int x = 319; x < 399; ++x)
    for (int y = 420; y < 460; ++y) yellow = yellow || tm.machine.screen().pixel(x, y) == 14;
  EXPECT_TRUE(yellow);
  tm.machine.screen().clear();
  // Values unlike those the first call left: the size 5 and colour 14 found below must come from
  // the second call, although it draws nothing.
  SetColor(3);
  SetTextStyle(DefaultFont, HorizDir, 1);
  SWP = 0;
  NMBR = -5;
  PRNM();
  EXPECT_EQ(VCNM, "-5");
  for (int x = 300; x < 420; ++x)
    for (int y = 410; y < 470; ++y) ASSERT_EQ(tm.machine.screen().pixel(x, y), 0);
  EXPECT_EQ(tm.machine.screen().text_size(), 5);
  EXPECT_EQ(tm.machine.screen().color(), 14);
}

TEST_F(Counting, ColumnsLayRunsIntoBlocksRowAfterRow) {
  struct Case {
    int count, first, width;
    std::vector<std::pair<int, int>> cells;
    int full_rows, rest;
  };
  std::vector<std::pair<int, int>> nine = row(0, 6, 9);
  const auto second = row(1, 6, 9);
  nine.insert(nine.end(), second.begin(), second.end());
  nine.emplace_back(6, 2);
  // 9 pictures from column 6, 4 to a row, fill two rows and leave one at (6, 2); 3 do not fill a
  // row, so NMJ is 0 and NML 3.
  const Case cases[] = {{0, 0, 4, {}, 0, 0}, {9, 6, 4, nine, 2, 1}, {3, 0, 4, row(0, 0, 2), 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    tm.machine.screen().clear();
    tm.host.events.clear();
    TRNM = static_cast<std::int16_t>(c.count);
    TR1 = static_cast<std::int16_t>(c.first);
    SR1 = static_cast<std::uint16_t>(c.width);
    TUR();
    EXPECT_EQ(cells(), c.cells);
    EXPECT_EQ(NMJ, c.full_rows);
    EXPECT_EQ(NML, c.rest);
    EXPECT_TRUE(tm.host.events.empty());  // silent
  }
}

}  // namespace
}  // namespace heshbon
