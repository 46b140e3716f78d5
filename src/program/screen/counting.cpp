/*
 * Draws quantities as copies of the picture VSRB already holds, splitting each by division into
 * full rows and a shorter last row.
 */
#include "program/screen/counting.h"

#include <cstdint>
#include <string>

#include "platform/crt.h"
#include "platform/graph.h"
#include "program/registers.h"

namespace heshbon {

namespace {
void put_picture(long column, long row) {
  PutImage(static_cast<int>(63 * column), static_cast<int>(63 * row), VSRB, CopyPut);
}
}  // namespace

void PRNM() {
  SetTextStyle(DefaultFont, HorizDir, 5);
  SetColor(14);
  VCNM = std::to_string(NMBR);
  if (SWP == 1) OutTextXY(GetMaxX() / 2, 420, VCNM);
}

void NMPIC() {
  PRNM();
  // NMBR 23 gives 2 full rows and 3 units, which go in row 2.
  NMJ = static_cast<std::int16_t>(NMBR / 10);
  NMI = static_cast<std::int16_t>(NMBR - 10 * NMJ);
  count_loop(J, 0, NMJ - 1, [] { count_loop(I, 0, 9, [] { put_picture(I, J); }); });
  // The loop leaves J at the last full row, or untouched with none, so the units' row is set here.
  J = NMJ;
  count_loop(I, 0, NMI - 1, [] {
    put_picture(I, NMJ);
    Sound(240);
    Delay(100);
    Sound(440);
    Delay(30);
    NoSound();
    Delay(100);
  });
}

void TUR() {
  // A block has at least one column; with none there is nothing to lay out.
  if (SR1 == 0) return;
  const std::int32_t total = TRNM;
  const std::int32_t width = SR1;
  NMJ = static_cast<std::int16_t>(total / width);
  // TRNM 7 with SR1 3 gives 2 rows and 1 left over, placed in row 2 at column TR1.
  NML = static_cast<std::int16_t>(total - static_cast<std::int32_t>(NMJ) * width);
  count_loop(J, 0, NMJ - 1, [] { count_loop(I, TR1, TR1 + SR1 - 1, [] { put_picture(I, J); }); });
  if (NML > 0) {
    J = NMJ;
    count_loop(I, TR1, TR1 + NML - 1, [] { put_picture(I, NMJ); });
  }
}

}  // namespace heshbon
