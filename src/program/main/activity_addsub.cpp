// Activities 3 (addition) and 4 (subtraction): a sub-menu with examples and an exercise,
// three number ranges, and turns that lay the numbers out as picture blocks with the
// equation beneath. Both activities run the same code; what tells them apart (texts,
// the equation and where its blocks and signs go) is one table each.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cp862.h"
#include "platform/crt.h"
#include "platform/graph.h"
#include "platform/report.h"
#include "platform/system.h"
#include "program/main/activities.h"
#include "program/registers.h"
#include "program/screen/counting.h"
#include "program/screen/feedback.h"
#include "program/screen/number_entry.h"
#include "program/screen/picture_store.h"

namespace heshbon {

namespace {

// The three numbers of an equation in terms of the two drawn operands. An addition is
// J1 + J2 = J1+J2; a subtraction uses the same numbers as (J1+J2) - J1 = J2.
enum class Term { kJ1, kJ2, kSum };

std::int16_t value_of(Term term) {
  switch (term) {
    case Term::kJ1: return J1;
    case Term::kJ2: return J2;
    case Term::kSum: break;
  }
  return static_cast<std::int16_t>(J1 + J2);
}

// A run of pictures laid by TUR: the number it shows, its first column, pictures a row.
struct Block {
  Term term;
  std::int16_t first_column;
  std::uint16_t per_row;
};

struct Design {
  int activity;           // its main-menu key
  std::string_view mode;  // as answers are reported
  std::string_view title;
  std::array<std::string_view, 3> example_ranges;  // range question lines, levels 1 to 3
  std::array<std::string_view, 3> exercise_ranges;
  std::string_view sign;  // the operator, "+" or "-"
  int sign_x;             // where the operator and the equals sign stand, at y = 100
  int equals_x;
  // The equation's numbers in the order it is written: first operand, second operand,
  // result (the right answer of an exercise).
  std::array<Block, 3> blocks;
};

constexpr Design kAddition{
    3,
    "addition",
    "רוביח"_h,
    {"<1>..  9 דע רוביח תואמגוד"_h, "<2>.. 16 דע רוביח תואמגוד"_h, "<3>.. 24 דע רוביח תואמגוד"_h},
    {"<1>..  9 דע רוביח לוגרית"_h, "<2>.. 16 דע רוביח לוגרית"_h, "<3>.. 24 דע רוביח לוגרית"_h},
    "+",
    136,
    328,
    {{{Term::kJ1, 0, 2}, {Term::kJ2, 3, 2}, {Term::kSum, 6, 4}}},
};

constexpr Design kSubtraction{
    4,
    "subtraction",
    "רוסיח"_h,
    {"<1>..  9 דע רוסיח תואמגוד"_h, "<2>.. 16 דע רוסיח תואמגוד"_h, "<3>.. 24 דע רוסיח תואמגוד"_h},
    {"<1>..  9 דע רוסיח לוגרית"_h, "<2>.. 16 דע רוסיח לוגרית"_h, "<3>.. 24 דע רוסיח לוגרית"_h},
    "-",
    273,
    470,
    {{{Term::kSum, 0, 4}, {Term::kJ1, 5, 2}, {Term::kJ2, 8, 2}}},
};

// The operands of a level, drawn in this order: each register := Random(n) + offset.
struct Draw {
  std::int16_t* reg;
  int n;
  int offset;
};

constexpr std::array<std::array<Draw, 2>, 3> kLevels{{
    {{{&J1, 5, 1}, {&J2, 4, 1}}},  // 1 to 5 and 1 to 4: sums 2 to 9
    {{{&J1, 7, 3}, {&J2, 5, 3}}},  // 3 to 9 and 3 to 7: sums 6 to 16
    {{{&J2, 7, 6}, {&J1, 7, 6}}},  // 6 to 12 both: sums 12 to 24
}};

enum class Mode { kExamples, kExercise };

void draw_title(const Design& d) {
  SetTextStyle(DefaultFont, HorizDir, 4);
  SetColor(14);
  OutTextXY(280, 10, d.title);
}

void draw_operands() {
  for (const Draw& draw : kLevels.at(static_cast<std::size_t>(K1 - 1)))
    *draw.reg = static_cast<std::int16_t>(Random(draw.n) + draw.offset);
}

void draw_block(const Block& block) {
  TR1 = block.first_column;
  SR1 = block.per_row;
  TRNM = value_of(block.term);
  TUR();
}

std::string equation_without_result(const Design& d) {
  return CST(value_of(d.blocks[0].term)) + " " + std::string(d.sign) + " " + CST(value_of(d.blocks[1].term)) + " = ";
}

std::string whole_equation(const Design& d) { return equation_without_result(d) + CST(value_of(d.blocks[2].term)); }

// The signs and an equation, in the colour in force: light red in the first turn after
// the range question, light cyan after the Enter/Esc prompt.
void draw_signs_and(const Design& d, const std::string& equation) {
  SetTextStyle(DefaultFont, HorizDir, 3);
  OutTextXY(d.sign_x, 100, d.sign);
  OutTextXY(d.equals_x, 100, "=");
  OutTextXY(GetMaxX() / 3, 420, equation);
}

void example_turn(const Design& d) {
  ClearDevice();
  Randomize();
  CHSPIC();
  draw_operands();
  for (const Block& block : d.blocks) draw_block(block);
  draw_signs_and(d, whole_equation(d));
  ENTRESC();
}

void exercise_turn(const Design& d) {
  ClearDevice();
  Randomize();
  CHSPIC();
  draw_operands();
  draw_block(d.blocks[0]);
  draw_block(d.blocks[1]);
  draw_signs_and(d, equation_without_result(d));
  SetTextStyle(DefaultFont, HorizDir, 1);
  READNM();
  const bool right = J33 == value_of(d.blocks[2].term);
  ReportAnswer({d.activity, std::string(d.mode), K1, equation_without_result(d) + "?", CST(value_of(d.blocks[2].term)),
                ENTERED(), right});
  if (right)
    GOOD();
  else
    BAD();
  // The whole equation over the one without its result.
  SetTextStyle(DefaultFont, HorizDir, 3);
  SetColor(11);
  OutTextXY(GetMaxX() / 3, 420, whole_equation(d));
  draw_block(d.blocks[2]);
  ENTRESC();
}

// The range question of a mode, then its turns until Esc at the Enter/Esc prompt.
// Any key but '1', '2' and '3' chooses the widest range.
void run_mode(const Design& d, Mode mode) {
  const auto& lines = mode == Mode::kExamples ? d.example_ranges : d.exercise_ranges;
  OutTextXY(10, 100, lines[0]);
  OutTextXY(10, 150, lines[1]);
  OutTextXY(10, 200, lines[2]);
  CH = ReadKey();
  K1 = CH == '1' ? 1 : CH == '2' ? 2 : 3;
  CHR = '1';
  while (CHR != ESC) {
    if (mode == Mode::kExamples)
      example_turn(d);
    else
      exercise_turn(d);
  }
}

}  // namespace

void ADDITION_SUBTRACTION() {
  // CH holds the main-menu key on entry; the range question reuses CH, so the choice
  // of activity is taken now.
  const Design& d = CH == '4' ? kSubtraction : kAddition;
  CHB = '1';
  while (CHB != ESC) {
    ClearDevice();
    draw_title(d);
    SetTextStyle(DefaultFont, HorizDir, 3);
    SetColor(12);
    OutTextXY(150, 100, "<1>... תואמגוד"_h);
    OutTextXY(150, 150, "<2>.... לוגרית"_h);
    OutTextXY(150, 200, "<ESC>....האיצי"_h);
    CHB = ReadKey();
    ClearDevice();
    if (CHB == ESC) break;
    Randomize();
    draw_title(d);
    SetTextStyle(DefaultFont, HorizDir, 3);
    SetColor(12);
    if (CHB == '1')
      run_mode(d, Mode::kExamples);
    else if (CHB == '2')
      run_mode(d, Mode::kExercise);
  }
  // Back at the main menu, which would otherwise read the range key left in CH.
  CH = '1';
}

}  // namespace heshbon
