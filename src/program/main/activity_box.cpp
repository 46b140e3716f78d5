// Activity 5, the unknown in the box: the missing number of a small addition or
// subtraction, typed as one key. The strip picture of fl14.pic fills the upper left of
// the screen, and after every answer a piece of it slides 40 pixels sideways with a
// ticking sound, to the right after one answer and back after the next.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/cp862.h"
#include "platform/crt.h"
#include "platform/graph.h"
#include "platform/report.h"
#include "platform/system.h"
#include "program/main/activities.h"
#include "program/registers.h"
#include "program/screen/feedback.h"

namespace heshbon {

namespace {

// One band of the strip: the 399x101 image of (1, y)-(399, y+100), 20206 bytes in the
// image format. That is more than the picture buffer holds, so the bands have a buffer of
// their own. The records read fill all but its last 108 bytes, which stay zero: they lie
// in the band's bottom row, which the next band (or, for the last band, the first turn's
// black bar) always covers.
std::array<std::uint8_t, 20206> BAND{};

// The sliding piece of the strip, captured into VSRB once the strip is drawn.
constexpr int kPieceX1 = 235, kPieceY1 = 20, kPieceX2 = 340, kPieceY2 = 128;

// Reads the four bands of fl14.pic and draws them one under the other from (1, 1). The
// file holds four equal sections, each beginning with one band image. A file that cannot
// be opened leaves the screen and VSRB as they are; one too short for the reads stops
// the program with a run-time error.
void load_strip() {
  FLNM = "fl14.pic";
  if (!ResetFile(TYTFILE, FLNM, 128)) return;
  count_loop(I, 0, 3, [] {
    Y1 = static_cast<std::int16_t>(100 * I + 1);
    const std::uint32_t records = ImageSize(1, Y1, 399, Y1 + 100) / 128u;
    BlockRead(TYTFILE, BAND, records);  // stops the program rather than read past BAND
    std::fill(BAND.begin() + static_cast<std::ptrdiff_t>(records * 128u), BAND.end(), std::uint8_t{0});
    const std::int32_t section = FileSizeRecords(TYTFILE) / 4;
    SeekRecord(TYTFILE, section * static_cast<std::int32_t>(I + 1));
    PutImage(1, Y1, BAND, CopyPut);
  });
  CloseFile(TYTFILE);
  GetImage(kPieceX1, kPieceY1, kPieceX2, kPieceY2, VSRB);
}

// Draws the numbers of one equation, writes it with a gap at the fourth character and
// puts the green box around the gap. NMBR is the missing number.
void ask() {
  SetFillStyle(SolidFill, 0);
  Bar(401, GetMaxY() / 2, GetMaxX(), GetMaxY());
  Bar(0, 401, GetMaxX(), GetMaxY());
  SetTextStyle(DefaultFont, HorizDir, 5);
  SetColor(12);
  K1 = static_cast<std::int16_t>(Random(2) + 1);
  J3 = 3;
  if (K1 == 1) {
    J1 = static_cast<std::int16_t>(Random(10));
    J2 = static_cast<std::int16_t>(Random(10));
    NMBR = J2;
    OutTextXY(220, 410, CST(J1) + "+   =" + CST(J1 + J2));
  } else {
    J1 = static_cast<std::int16_t>(Random(6));
    J2 = static_cast<std::int16_t>(Random(5));
    NMBR = J2;
    OutTextXY(220, 410, CST(J1 + J2) + "-   =" + CST(J1));
  }
  SetColor(10);
  SetLineStyle(SolidLn, 0, ThickWidth);
  Rectangle(40 * J3 + 200, 402, 40 * J3 + 280, 460);
}

// The equation again in light green over the question, with the typed key in the gap.
void write_answer() {
  const std::string key = ST1;
  if (K1 == 1) {
    OutTextXY(220, 410, CST(J1) + "+ " + key + " =" + CST(J1 + J2));
  } else {
    OutTextXY(220, 410, CST(J1 + J2) + "- " + key + " =" + CST(J1));
  }
}

// The answer as judged, with the equation as the child saw it.
void report(bool right) {
  const std::string question = K1 == 1 ? CST(J1) + " + ? = " + CST(J1 + J2) : CST(J1 + J2) + " - ? = " + CST(J1);
  ReportAnswer({5, K1 == 1 ? "addition" : "subtraction", 0, question, CST(NMBR), ST1, right});
}

// Moves the piece 40 pixels, one pixel a step, without erasing where it was; each step
// ticks.
void slide() {
  count_loop(K1, 1, 40, [] {
    PutImage(SW1 == 1 ? kPieceX1 + K1 : kPieceX1 + 40 - K1, kPieceY1, VSRB, CopyPut);
    Sound(220);
    Delay(5);
    Sound(320);
    Delay(15);
    NoSound();
  });
}

}  // namespace

void BOX() {
  SW1 = 1;
  ClearDevice();
  SetTextStyle(DefaultFont, HorizDir, 4);
  SetColor(14);
  OutTextXY(410, 10, " םלענה"_h);
  OutTextXY(430, 60, "תצבשמב"_h);
  load_strip();

  CHR = '1';
  do {
    ask();
    CHN = ReadKey();
    ST1 = std::string(1, CHN);
    write_answer();
    K = Val(ST1, RC);  // a key that is not a digit counts as 0
    const bool right = K == NMBR;
    report(right);
    if (right) {
      GOOD();
    } else {
      BAD();
    }
    SetColor(13);
    OutTextXY(420, 201, "הבושתה"_h);
    OutTextXY(500, 241, CST(NMBR));
    slide();
    SW1 = SW1 == 1 ? 2 : 1;
    ENTRESC();
  } while (CHR != ESC);
  ClearDevice();
}

}  // namespace heshbon
