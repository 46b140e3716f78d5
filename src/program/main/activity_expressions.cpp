// Activity 6, relation of expressions: two sums in two cyan boxes, and the child types
// the sign that belongs between them. The layout is drawn in multiples of KV.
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

std::int16_t addend() { return static_cast<std::int16_t>(Random(4 * I1) + 3 * I1); }

// Whether the typed key is the right sign; '.' and ',' stand for '>' and '<' (the same
// keys without shift) and are turned into them in CH.
bool judge(int left, int right) {
  switch (CH) {
    case '>':
    case '.': CH = '>'; return left > right;
    case '<':
    case ',': CH = '<'; return left < right;
    case '=': return left == right;
    default: return false;
  }
}

void turn() {
  ClearDevice();
  KV = 2;
  // The credit line takes the colour in force.
  SetTextStyle(DefaultFont, HorizDir, 1);
  OutTextXY(1, 1, "heshbon - free software, 2026");
  SetTextStyle(DefaultFont, HorizDir, 2 * KV);
  SetColor(13);
  OutTextXY(50 * KV, 20 * KV, "הוושו ןטק לודג"_h);
  SetColor(12);
  SetTextStyle(DefaultFont, HorizDir, KV);
  OutTextXY(80 * KV, 70 * KV, "= וא < וא > ןמיס שקה"_h);

  K1 = addend();
  K2 = addend();
  K3 = addend();
  K4 = addend();
  SetTextStyle(DefaultFont, HorizDir, 4);
  SetFillStyle(SolidFill, 3);
  Bar(75 * KV, 95 * KV, 130 * KV, 116 * KV);
  Bar(215 * KV, 95 * KV, 270 * KV, 116 * KV);
  SetColor(0);
  OutTextXY(80 * KV, 100 * KV, CST(K1) + "+" + CST(K2));
  OutTextXY(220 * KV, 100 * KV, CST(K3) + "+" + CST(K4));

  const int left = K1 + K2, right = K3 + K4;
  CH1 = left > right ? '>' : left < right ? '<' : '=';

  CH = ReadKey();
  const bool correct = judge(left, right);
  ReportAnswer({6, "", 0, CST(K1) + "+" + CST(K2) + " ? " + CST(K3) + "+" + CST(K4), std::string(1, CH1),
                std::string(1, CH), correct});
  if (correct) {
    GOOD();
  } else {
    BAD();
  }
  // The typed sign between the boxes, in the yellow the feedback left.
  SetTextStyle(DefaultFont, HorizDir, 4);
  OutTextXY(160 * KV, 100 * KV, std::string(1, CH));
  SetColor(11);
  OutTextXY(136 * KV, 140 * KV, CST(left) + CH1 + CST(right));

  SetTextStyle(DefaultFont, HorizDir, KV);
  SetColor(2);
  OutTextXY(1, 170 * KV, "האיציל-ESC  ךשמהל-ENTER שקה"_h);
  CH = ReadKey();
}

}  // namespace

void EXPRESSIONS() {
  I1 = 1;
  CH = '1';
  while (CH != ESC) turn();
  CH = '1';
}

}  // namespace heshbon
