// The report a parent or teacher reads: per day and activity how many answers, how many
// right and wrong, the questions most often answered wrong, and the same as a page with
// charts. Text in, text out: the hosts read and write the files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/record/record_line.h"

namespace heshbon::record {

// Answers counted right or wrong; a question left with Esc is counted apart, in left.
struct Count {
  int answers = 0;
  int right = 0;
  int left = 0;
  int wrong() const { return answers - right; }
  // Right answers in percent, rounded to the nearest whole number.
  int percent() const { return answers == 0 ? 0 : static_cast<int>((200LL * right + answers) / (2LL * answers)); }
};

struct DayRow {
  std::string day;  // YYYY-MM-DD
  int activity = 0;
  Count count;
};

struct Missed {
  int activity = 0;
  std::string question;
  std::string expected;
  int wrong = 0;
  int asked = 0;
};

struct Summary {
  std::vector<DayRow> rows;       // by day, then activity
  std::vector<std::string> days;  // the days with answers, in order
  std::vector<Count> per_day;     // one for each of days
  std::vector<Missed> missed;     // the questions most often answered wrong, worst first
  Count total;                    // total.left: the questions left with Esc
  int sessions = 0;
  std::size_t damaged = 0;  // lines of the record that could not be read
};

// How many questions the report lists as most often wrong.
inline constexpr std::size_t kMissedShown = 8;

Summary summarize(const Lines& lines);

// The activity's name, in English and in Hebrew.
std::string_view activity_name(int activity);
std::string_view activity_name_hebrew(int activity);

// Text from the record as a terminal shows it safely: controls written as \xNN or
// \uNNNN, bytes that are not UTF-8 as the replacement character.
std::string terminal_text(std::string_view text);

// A table for the terminal. It holds only text: controls in the record's fields are
// shown as \xNN or \uNNNN, and cells too wide for their column are cut short.
std::string text_report(const Summary& summary);

// One self-contained page (UTF-8, no scripts, nothing fetched): the table in Hebrew and
// English and two inline SVG charts, answers per day stacked right and wrong, and right
// answers in percent per activity over the days. The page is well-formed XML as well as
// HTML. title_note is shown under the title (for example the record's file name).
std::string html_report(const Summary& summary, std::string_view title_note = {});

// One child's part of a class report.
struct ChildReport {
  std::string name;  // as typed; empty for the default record
  Summary summary;
};

// The answers of the seven days up to today (YYYY-MM-DD), today included.
Count last_week(const Summary& summary, std::string_view today);

// The report of a class or a family: a table with a line for each child (the last
// week's answers and right answers in percent, and all of them), then each child's own
// report. As a table for the terminal, and as one page with each child's part linked.
std::string class_text_report(const std::vector<ChildReport>& children, std::string_view today);
std::string class_html_report(const std::vector<ChildReport>& children, std::string_view today,
                              std::string_view title_note = {});

// Today's date where the reports are made, YYYY-MM-DD.
std::string today_text();

}  // namespace heshbon::record
