// Activity 2, greater, less and equal: two blocks of pictures side by side, shown with
// the sign between them in the examples, and in the exercise the child types the sign.
#include <cstdint>
#include <string>

#include "platform/cp862.h"
#include "platform/crt.h"
#include "platform/graph.h"
#include "platform/report.h"
#include "platform/system.h"
#include "program/main/activities.h"
#include "program/registers.h"
#include "program/screen/counting.h"
#include "program/screen/feedback.h"
#include "program/screen/picture_store.h"

namespace heshbon {

namespace {

// Where the sign stands, in the gap between the two blocks.
constexpr int kSignX = 315;
constexpr int kSignY = 100;

int line_x() { return GetMaxX() / 3; }

void draw_submenu() {
  ClearDevice();
  SetTextStyle(DefaultFont, HorizDir, 4);
  SetColor(14);
  OutTextXY(280, 10, "סחי"_h);
  SetTextStyle(DefaultFont, HorizDir, 2);
  SetColor(13);
  OutTextXY(260, 100, "=    הווש"_h);
  OutTextXY(260, 150, "<     ןטק"_h);
  OutTextXY(260, 200, ">    לודג"_h);
  SetTextStyle(DefaultFont, HorizDir, 3);
  SetColor(12);
  OutTextXY(150, 300, "<1>... תואמגוד"_h);
  OutTextXY(150, 350, "<2>.... לוגרית"_h);
  OutTextXY(150, 400, "<ESC>....האיצי"_h);
}

// Draws a relation: equal, greater or less with the same chance. Equal quantities lie
// from 1 to equal_max; of an unequal pair the larger lies from 2 to larger_max + 1 and
// the smaller from 1 to one below it. The left quantity J1 fills columns 0 to 3, the
// right one J2 columns 6 to 9, four pictures a row; CH holds the right sign.
void draw_relation(int equal_max, int larger_max) {
  K = static_cast<std::int16_t>(Random(3) + 1);
  if (K == 1) {
    CH = '=';
    J1 = static_cast<std::int16_t>(Random(equal_max) + 1);
    J2 = J1;
  } else if (K == 2) {
    CH = '>';
    J1 = static_cast<std::int16_t>(Random(larger_max) + 2);
    J2 = static_cast<std::int16_t>(Random(J1 - 1) + 1);
  } else {
    CH = '<';
    J2 = static_cast<std::int16_t>(Random(larger_max) + 2);
    J1 = static_cast<std::int16_t>(Random(J2 - 1) + 1);
  }
  TR1 = 0;
  SR1 = 4;
  TRNM = J1;
  TUR();
  TR1 = 6;
  SR1 = 4;
  TRNM = J2;
  TUR();
  SetTextStyle(DefaultFont, HorizDir, 3);
}

// "J1  <  J2": the two quantities with the right sign between them.
std::string relation_line() { return CST(J1) + "  " + std::string(1, CH) + "  " + CST(J2); }

// Examples: the relation with its sign, in the colour in force (light red in the first
// turn, the prompt's light cyan later).
void examples() {
  CHR = '1';
  do {
    ClearDevice();
    Randomize();
    CHSPIC();
    draw_relation(24, 23);
    OutTextXY(kSignX, kSignY, std::string(1, CH));
    OutTextXY(line_x(), 420, relation_line());
    ENTRESC();
  } while (CHR != ESC);
}

// Exercise: the child types the sign (',' and '.' stand for '<' and '>', the same keys
// without Shift); the line is then redrawn with the right sign in the gap left for it.
void exercise() {
  CHR = '1';
  do {
    ClearDevice();
    Randomize();
    CHSPIC();
    SetTextStyle(DefaultFont, HorizDir, 3);
    OutTextXY(20, 300, "סחיה ןמיס תא שקה"_h);
    OutTextXY(20, 340, "> וא  =  וא  <"_h);
    draw_relation(16, 15);
    OutTextXY(line_x(), 420, CST(J1) + "     " + CST(J2));
    CHN = ReadKey();
    if (CHN == ',') CHN = '<';
    if (CHN == '.') CHN = '>';
    SetTextStyle(DefaultFont, HorizDir, 3);
    OutTextXY(kSignX, kSignY, std::string(1, CHN));
    ReportAnswer({2, "", 0, CST(J1) + " ? " + CST(J2), std::string(1, CH), std::string(1, CHN), CHN == CH});
    if (CHN == CH) {
      GOOD();
    } else {
      BAD();
    }
    SetColor(13);
    SetTextStyle(DefaultFont, HorizDir, 3);
    OutTextXY(line_x(), 420, relation_line());
    ENTRESC();
  } while (CHR != ESC);
}

}  // namespace

// Activity 2: greater than, less than and equal between two picture blocks.
void RELATION() {
  CHB = '1';
  while (CHB != ESC) {
    draw_submenu();
    CHB = ReadKey();
    ClearDevice();
    Randomize();
    if (CHB == '1') examples();
    if (CHB == '2') exercise();
  }
}

}  // namespace heshbon
