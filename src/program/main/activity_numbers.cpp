// Activity 1, getting to know the numbers: a sub-menu of six modes. Three show the
// numbers as rows of pictures with their numerals, one shows a typed digit as pictures,
// and two are counting exercises answered with one key or with a typed number.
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
#include "program/screen/number_entry.h"
#include "program/screen/picture_store.h"

namespace heshbon {

namespace {

void choose_picture() {
  NMPC = static_cast<std::int16_t>(Random(36) + 1);
  RDPIC();
}

void draw_submenu() {
  ClearDevice();
  SetTextStyle(DefaultFont, HorizDir, 4);
  SetColor(14);
  OutTextXY(100, 10, "םירפסמה תרכה"_h);
  SetTextStyle(DefaultFont, HorizDir, 3);
  SetColor(12);
  OutTextXY(10, 100, "<1>....1-9 םירפסמה תרכה"_h);
  OutTextXY(10, 140, "<2>..10-29 םירפסמה תרכה"_h);
  OutTextXY(10, 180, "<3>.........תורשעה תרכה"_h);
  OutTextXY(10, 220, "<4>...(1-9).םירפסמ תשקה"_h);
  OutTextXY(10, 260, "<5>........(1-9)..לוגרת"_h);
  OutTextXY(10, 300, "<6>......(10-29)..לוגרת"_h);
  OutTextXY(10, 340, "<ESC>.............האיצי"_h);
}

// Modes 1 to 3: the numbers from `first` while below `bound`, `step` apart, each as
// rows of pictures with its numeral, until the last one or Esc at the prompt.
void show_numbers(std::int16_t first, std::int16_t step, std::int16_t bound) {
  K = first;
  while (K < bound && CHR != ESC) {
    choose_picture();
    NMBR = K;
    NMPIC();
    ENTRESC();
    ClearDevice();
    K = static_cast<std::int16_t>(K + step);
  }
}

// Mode 4: the child types a digit and sees it as pictures; anything else shows 0.
void typed_number() {
  do {
    SetTextStyle(DefaultFont, HorizDir, 2);
    SetColor(13);
    OutTextXY(230, 300, "(1-9) רפסמ שקה"_h);
    CHN = ReadKey();
    ST1 = std::string(1, CHN);
    choose_picture();
    NMBR = Val(ST1, RC);
    NMPIC();
    ENTRESC();
    ClearDevice();
  } while (CHR != ESC);
}

// Modes 5 and 6: count the pictures (drawn without their numeral) and answer; then the
// right number is shown after "the answer:". Mode 5 takes one key, mode 6 a typed number.
void counting_exercise(bool typed) {
  do {
    choose_picture();
    NMBR = static_cast<std::int16_t>(typed ? Random(19) + 10 : Random(9) + 1);
    SWP = 0;
    NMPIC();
    SWP = 1;
    // Size 5 and yellow, as the counting display left them.
    OutTextXY(20, 200, "? םימצע המכ שקה"_h);
    bool right = false;
    if (typed) {
      SetTextStyle(DefaultFont, HorizDir, 1);
      READNM();
      right = J33 == NMBR;
    } else {
      CHN = ReadKey();
      ST1 = std::string(1, CHN);
      K = Val(ST1, RC);
      right = K == NMBR;
    }
    ReportAnswer({1, "", typed ? 2 : 1, "how many: " + CST(NMBR), CST(NMBR), typed ? ENTERED() : ST1, right});
    if (right) {
      GOOD();
    } else {
      BAD();
    }
    // Size 4 as the feedback left it; the number goes into the blanks before the colon.
    SetColor(13);
    OutTextXY(GetMaxX() / 2, 420, "   :הבושתה"_h);
    PRNM();
    ENTRESC();
    ClearDevice();
  } while (CHR != ESC);
}

}  // namespace

// Activity 1: getting to know the numbers, a sub-menu of six modes.
void NUMBERS() {
  CHB = '1';
  while (CHB != ESC) {
    draw_submenu();
    CHB = ReadKey();
    ClearDevice();
    Randomize();
    // An Esc left in CHR by an earlier mode must not end the next one.
    if (CHB >= '1' && CHB <= '6') CHR = '1';
    switch (CHB) {
      case '1': show_numbers(1, 1, 10); break;
      case '2': show_numbers(10, 1, 29); break;
      case '3': show_numbers(10, 10, 61); break;
      case '4': typed_number(); break;
      case '5': counting_exercise(false); break;
      case '6': counting_exercise(true); break;
      default: break;
    }
  }
}

}  // namespace heshbon
