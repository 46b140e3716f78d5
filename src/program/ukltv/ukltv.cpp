#include "program/ukltv/ukltv.h"

#include <algorithm>

#include "platform/crt.h"
#include "platform/graph.h"

namespace heshbon {

namespace {

using ukltv_detail::FIELD;

// Cells are 16x16 pixels whatever the text size; text row r (from 1) ends just above
// pixel row 16r, where the cursor lies.
constexpr int CELL = 16;

int cell_x(const FIELD& F, int k) { return (F.FCOL + k - 1) * CELL; }
int field_top(const FIELD& F) { return F.FROW * CELL - CELL; }
int field_bottom(const FIELD& F) { return F.FROW * CELL - 1; }

void clear_band(int x1, int y1, int x2, int y2) {
  SetFillStyle(SolidFill, 0);
  Bar(x1, y1, x2, y2);
  SetFillStyle(SolidFill, 3);
}

}  // namespace

namespace ukltv_detail {

STR80 BLANKS(char C, std::int16_t N) {
  const auto n = std::clamp<std::int32_t>(N, 0, static_cast<std::int32_t>(STR80_MAX));
  return STR80(static_cast<std::size_t>(n), C);
}

void CLRTAIL(const FIELD& F) {
  clear_band(cell_x(F, F.POS), field_top(F), (F.FCOL + F.FLEN + 1) * CELL, field_bottom(F));
}

void CLRCELL(const FIELD& F) { clear_band(cell_x(F, F.POS), field_top(F), cell_x(F, F.POS + 1) - 1, field_bottom(F)); }

}  // namespace ukltv_detail

namespace {

constexpr char KEY_ENTER = 13;
constexpr char KEY_ESC = 27;
constexpr std::uint8_t SCAN_F1 = 59, SCAN_LEFT = 75, SCAN_RIGHT = 77, SCAN_DELETE = 83;

// The underline of cell POS: the first pixel row below the cell, one pixel wider than it,
// in the line style in force.
void draw_cursor(const FIELD& F, int color) {
  const int x = cell_x(F, F.POS);
  const int y = field_bottom(F) + 1;
  SetColor(color);
  Line(x, y, x + CELL, y);
}

void out_at_cell(const FIELD& F, int k, const std::string& text) { OutTextXY(cell_x(F, k), field_top(F), text); }

// Signs that may stand in a field without counting as something typed.
bool is_operator(unsigned char c) {
  return c == '-' || c == '+' || c == '*' || c == '/' || c == '=' || c == 'c' || c == 'C';
}

// ch goes in before the cursor; a full field loses the character pushed past its end.
void insert_char(ANYSTR& FTEXT, FIELD& F, char ch) {
  const auto at = std::min(static_cast<std::size_t>(F.POS - 1), FTEXT.size());
  const bool full = static_cast<std::int32_t>(FTEXT.size()) >= F.FLEN;
  FTEXT.insert(at, 1, ch);
  if (full && FTEXT.size() > static_cast<std::size_t>(F.FLEN)) FTEXT.erase(static_cast<std::size_t>(F.FLEN), 1);
  if (FTEXT.size() > ANYSTR_MAX) FTEXT.resize(ANYSTR_MAX);

  if (F.FLEN > 1) {
    ukltv_detail::CLRTAIL(F);
  } else {
    ukltv_detail::CLRCELL(F);
  }
  const auto from = static_cast<std::size_t>(F.POS - 1);
  if (from < FTEXT.size()) out_at_cell(F, F.POS, FTEXT.substr(from, static_cast<std::size_t>(F.FLEN)));

  if (static_cast<std::int32_t>(FTEXT.size()) > F.POS && F.POS < F.FLEN) ++F.POS;
}

// Removes the character under the cursor and draws the whole field again.
void delete_char(ANYSTR& FTEXT, const FIELD& F) {
  const auto at = static_cast<std::size_t>(F.POS - 1);
  if (at < FTEXT.size()) FTEXT.erase(at, 1);
  ukltv_detail::CLRTAIL(F);
  const auto pad = static_cast<std::int32_t>(F.FLEN) - static_cast<std::int32_t>(FTEXT.size());
  out_at_cell(F, 1, FTEXT + ukltv_detail::BLANKS(' ', static_cast<std::int16_t>(pad)));
}

}  // namespace

void INPUTSTRE(ANYSTR& FTEXT, std::int16_t FLEN, std::int16_t FCOL, std::int16_t FROW, CHARSET FSET, char& FKEY) {
  // The set is the caller's to give; the keys accepted are the same whatever it holds.
  static_cast<void>(FSET);
  if (FTEXT.size() > ANYSTR_MAX) FTEXT.resize(ANYSTR_MAX);
  SetTextStyle(DefaultFont, HorizDir, GetMaxColor() >= 6 ? 2 : 1);

  FIELD F{FLEN, FCOL, FROW, 1};
  SetColor(12);
  out_at_cell(F, 1, FTEXT);
  bool typed = false;

  // Until the first key the cursor glows through colours 9 to 13; the keyboard is looked
  // at only once a whole round has been shown.
  while (!KeyPressed()) {
    for (int color = 9; color <= 13; ++color) {
      draw_cursor(F, color);
      Delay(10);
    }
  }

  for (bool done = false; !done;) {
    draw_cursor(F, 13);
    const char key = ReadKey();
    const bool extended = key == 0;
    const auto scan = extended ? static_cast<std::uint8_t>(ReadKey()) : std::uint8_t{0};
    draw_cursor(F, 0);
    SetColor(13);

    const auto c = static_cast<unsigned char>(key);
    if (extended) {
      switch (scan) {
        case SCAN_F1:
          FKEY = static_cast<char>(SCAN_F1);
          done = true;
          break;
        case SCAN_LEFT:
          if (F.POS > 1) --F.POS;
          break;
        case SCAN_RIGHT:
          if (static_cast<std::int32_t>(FTEXT.size()) > F.POS && F.POS < F.FLEN) ++F.POS;
          break;
        case SCAN_DELETE: delete_char(FTEXT, F); break;
        default: break;
      }
    } else if (is_operator(c)) {
      if (F.POS <= F.FLEN) insert_char(FTEXT, F, key);
    } else if ((c >= 32 && c <= 126) || HEB.test(c)) {
      if (F.POS <= F.FLEN) {
        typed = true;
        insert_char(FTEXT, F, key);
      }
    } else if (key == KEY_ESC) {
      FKEY = KEY_ESC;
      done = true;
    } else if (key == KEY_ENTER) {
      done = typed;
    }
  }
}

}  // namespace heshbon
