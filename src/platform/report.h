// Answers the program has judged, reported to whatever runs the machine: the event trace
// gets them, and a host may keep them (a progress record for parents and teachers).
// Reporting changes nothing the child sees or hears.
#pragma once

#include <string>
#include <string_view>

namespace heshbon {

struct AnswerReport {
  int activity = 0;      // the main-menu number, 1 to 6
  std::string mode;      // "addition" or "subtraction" where the activity asks both; else empty
  int level = 0;         // the range chosen, from 1; 0 where the activity has none
  std::string question;  // as the child saw it: "3 + 4 = ?", "4 ? 6", "how many: 7"
  std::string expected;  // the right answer
  std::string typed;     // the answer as the program read it (code page 862 keys)
  bool right = false;    // the program's verdict
};

// Reports an answer at the moment the program has judged it, before the feedback.
void ReportAnswer(const AnswerReport& answer);

namespace platform {

// The keys of an answer as readable text: printable characters and Hebrew letters (code
// page 862 bytes) stay, a blank and the other keys are named as in key scripts: <Space>,
// <Esc>, <Enter>, <BS>, <Tab>, else <0xNN>.
std::string answer_text(std::string_view keys);

}  // namespace platform

}  // namespace heshbon
