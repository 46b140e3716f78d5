/*
 * Turns a judged answer's keys into readable text, then reports the answer through the current
 * machine, first as a trace event and then to the host.
 */
#include "platform/report.h"

#include <cstdio>

#include "platform/machine.h"

namespace heshbon {

namespace platform {

std::string answer_text(std::string_view keys) {
  std::string out;
  // Unsigned, because where char is signed, bytes from 0x80 up would be negative and miss the
  // Hebrew range.
  for (const unsigned char c : keys) {
    if (c > ' ' && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c >= 0x80 && c <= 0x9A) {
      out += static_cast<char>(c);  // alef to tav
    } else if (c == ' ') {
      out += "<Space>";
    } else if (c == 27) {
      out += "<Esc>";
    } else if (c == 13) {
      out += "<Enter>";
    } else if (c == 8) {
      out += "<BS>";
    } else if (c == 9) {
      out += "<Tab>";
    } else {
      // Room for six characters and the final null: byte 0x9B becomes <0x9B>.
      char name[8];
      std::snprintf(name, sizeof name, "<0x%02X>", c);
      out += name;
    }
  }
  return out;
}

}  // namespace platform

void ReportAnswer(const AnswerReport& answer) {
  // Works on a copy, so the caller's raw keys stay as they were.
  AnswerReport shown = answer;
  shown.typed = platform::answer_text(answer.typed);
  platform::Event e(platform::EventKind::kAnswer);
  e.num("activity", shown.activity);
  if (!shown.mode.empty()) e.str("mode", shown.mode);
  if (shown.level != 0) e.num("level", shown.level);
  e.str("question", shown.question).str("expected", shown.expected).str("answer", shown.typed);
  e.flag("right", shown.right);
  platform::machine().emit(e);
  platform::machine().host().answer(shown);
}

}  // namespace heshbon
