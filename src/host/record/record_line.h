// The progress record: one JSON line for each answer a child gave, kept by the window
// host and read back for the report. Plain data and text only (no files), so that any
// host, a browser page included, can write and read the same lines.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report.h"

namespace heshbon::record {

// The largest session number and time in milliseconds a line may hold; larger ones are
// read as missing, so that counting on from them cannot overflow.
inline constexpr long long kMaxSession = 1'000'000'000'000;
inline constexpr long long kMaxMs = 1'000'000'000'000;

struct Entry {
  long long session = 0;  // numbered from 1 in the order the sessions began
  std::string child;      // the child's name as typed (--child), empty for the default record
  std::string start;      // the session's start, local time: 2026-12-22T08:15:03+02:00
  std::string time;       // when the answer was given, in the same form
  long long ms = 0;       // milliseconds since the session's start
  int activity = 0;       // the main-menu number, 1 to 6
  std::string mode;       // "addition" or "subtraction" where the activity asks both
  int level = 0;          // the range chosen, 0 where there is none
  std::string question;   // "3 + 4 = ?", "4 ? 6", "how many: 7"
  std::string expected;   // the right answer
  std::string answer;     // what was typed, as readable text (UTF-8)
  bool right = false;     // the program's verdict (an Esc is judged wrong)
  // Esc at a question: the child left it. The program meets it as a mistake, the reports
  // count it apart, neither right nor wrong.
  bool left = false;
};

// The answer text of the Esc key at a question (platform::answer_text's name for it).
inline constexpr std::string_view kEscAnswer = "<Esc>";

// How the reports, the class commands and the window's choice of child name the default
// record (record.jsonl in the state directory, whose answers carry no child's name), and
// its name in Hebrew beside it ("the general record"; the page uses the same two).
inline constexpr std::string_view kDefaultRecordName = "(default record)";
inline constexpr std::string_view kDefaultRecordHebrew =
    "\u05E8\u05E9\u05D5\u05DE\u05D4 \u05DB\u05DC\u05DC\u05D9\u05EA";

// The entry of an answer the program reported: its texts as UTF-8; the session and the
// times are left for the host to fill in.
Entry entry_of(const AnswerReport& answer);

// What every answer of one session carries: its number, its start and the child.
struct SessionStamp {
  long long session = 1;
  std::string start;  // local time, as local_time_text writes it
  std::string child;
  // The entry of an answer given now, ms milliseconds after the session's start.
  Entry entry(const AnswerReport& answer, long long ms) const;
};

// The entry as one line of JSON, without the line end. Text that is not valid UTF-8 is
// written with replacement characters.
std::string to_json_line(const Entry& entry);

// The entry of one line, or nothing when the line is damaged: not a JSON object, an
// activity outside 1 to 6, no verdict, no question, or a time that does not begin with
// a date (YYYY-MM-DD). Fields it does not know are ignored; a session, time or level
// out of range is read as missing. A line with "left":true, and a line of an earlier
// version whose answer is <Esc> and whose verdict is wrong, is a leaving: the program
// takes Esc at a single-key question as an answer and nothing typed can read "<Esc>"
// (a typed blank, '<' or 'E' is a key of its own), so such a line was always Esc.
std::optional<Entry> parse_line(std::string_view line);

struct Lines {
  std::vector<Entry> entries;
  std::size_t damaged = 0;  // lines skipped; blank lines are not counted
};

// Every line of a record's text, the damaged ones skipped.
Lines parse_lines(std::string_view text);

// The number of a session that starts now: one after the last one the record holds
// (at most kMaxSession, which the sessions after it share).
long long next_session(const Lines& lines);

// A time as local time of day with its offset from UTC: 2026-12-22T08:15:03+02:00.
std::string local_time_text(std::chrono::system_clock::time_point t);

// Whether the text begins with a date, YYYY-MM-DD.
bool starts_with_date(std::string_view text);

// Characters that are not text to show: the C0 and C1 controls, DEL, the line and
// paragraph separators, and the controls that turn or isolate the direction of text.
bool is_control_character(char32_t cp);

}  // namespace heshbon::record
