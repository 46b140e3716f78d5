#include "program/screen/title.h"

#include "platform/cp862.h"
#include "platform/graph.h"

namespace heshbon {

void KOT() {
  ClearDevice();
  SetTextStyle(DefaultFont, HorizDir, 4);
  SetFillStyle(SolidFill, 14);
  Bar(0, GetMaxY() / 5, GetMaxX(), GetMaxY() / 2 - 10);
  SetColor(1);
  OutTextXY(GetMaxX() / 4, 110, "  ןובשח   "_h);
  SetColor(6);
  OutTextXY(GetMaxX() / 4, 160, " 3-6  ליגל"_h);
}

void NUV() {
  const int t = (GetMaxY() / 3) * 2;
  SetFillStyle(SolidFill, 15);
  Bar(0, t, GetMaxX(), GetMaxY());
  // Two frames inside the white strip, each inset by a horizontal and a vertical margin.
  struct Inset {
    int color, v, m;
  };
  for (const Inset& f : {Inset{12, 5, 50}, Inset{0, 10, 100}}) {
    SetFillStyle(SolidFill, f.color);
    Bar(f.m, t + f.v, GetMaxX() - f.m, GetMaxY() - f.v);
  }
  SetColor(10);
  SetTextStyle(DefaultFont, HorizDir, 5);
  OutTextXY(210, t + 60, "N U V");
}

}  // namespace heshbon
