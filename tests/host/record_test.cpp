// The progress record: its lines written and read back, damaged lines skipped, the file
// kept by the recorder (and what happens when it cannot be), and the report of a small
// record as a table and as a page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/record/progress_report.h"
#include "host/record/record_line.h"
#include "host/record/recorder.h"
#include "support/run_heshbon.h"
#include "support/test_machine.h"

namespace heshbon::record {
namespace {

namespace fs = std::filesystem;
using test::Errors;
using test::read_text;

// Two days, two sessions, three activities; two damaged lines and a blank one; a question
// left with Esc, as a line of an earlier version (no "left" field) holds it.
constexpr std::string_view kFixture =
    R"({"session":1,"start":"2026-12-20T17:00:00+02:00","time":"2026-12-20T17:01:00+02:00","ms":60000,"activity":3,"mode":"addition","level":1,"question":"3 + 4 = ?","expected":"7","answer":"7","right":true}
{"session":1,"start":"2026-12-20T17:00:00+02:00","time":"2026-12-20T17:02:00+02:00","ms":120000,"activity":3,"mode":"addition","level":1,"question":"5 + 3 = ?","expected":"8","answer":"9","right":false}
{"session":1,"start":"2026-12-20T17:00:00+02:00","time":"2026-12-20T17:03:00+02:00","ms":180000,"activity":3,"mode":"addition","level":1,"question":"5 + 3 = ?","expected":"8","answer":"8","right":true}
{"session":1,"start":"2026-12-20T17:00:00+02:00","time":"2026-12-20T17:04:00+02:00","ms":240000,"activity":2,"question":"4 ? 6","expected":"<","answer":">","right":false}
{"session":1,"start":"2026-12-20T17:00:00+02:00","time":"2026-12-20T17:05:00+02:00","activity":3,"question":"1 + 1 = ?","right":tr
{"session":2,"start":"2026-12-21T09:00:00+02:00","time":"2026-12-21T09:01:00+02:00","ms":60000,"activity":2,"question":"4 ? 6","expected":"<","answer":"<Esc>","right":false}
{"session":2,"start":"2026-12-21T09:00:00+02:00","time":"2026-12-21T09:02:00+02:00","ms":120000,"activity":5,"mode":"subtraction","question":"7 - ? = 3","expected":"4","answer":"ש","right":false}

{"session":2,"start":"2026-12-21T09:00:00+02:00","time":"2026-12-21T09:03:00+02:00","ms":180000,"activity":5,"mode":"addition","question":"2 + ? = 2","expected":"0","answer":"0","right":true}
[1,2,3]
{"session":2,"start":"2026-12-21T09:00:00+02:00","time":"2026-12-21T09:04:00+02:00","ms":240000,"activity":3,"mode":"addition","level":1,"question":"5 + 3 = ?","expected":"8","answer":"6","right":false}
)";

// Worked out from kFixture: 8 lines read, one of them left with Esc, so 7 answers with 3 right,
// and 3 / 7 rounds to 43%. "5 + 3 = ?" was answered three times over both days and missed twice.
// "4 ? 6" was met twice but counts as asked once, because the Esc is no answer; for the same
// reason activity 2 has "-" for a percentage on the second day, where there is nothing to divide
// by. The tests compare this text byte for byte, so any change to a width, a word or the order of
// rows must be made here too.
constexpr std::string_view kFixtureTable =
    R"(Progress record: 7 answers in 2 sessions on 2 days, 3 right (43%); 1 question left with Esc.

Day         Activity                     Answers  Right  Wrong  Right %   Left
2026-12-20  2 relation                        1      0      1       0%      0
            3 addition                        3      2      1      67%      0
              whole day                       4      2      2      50%      0
2026-12-21  2 relation                        0      0      0        -      1
            3 addition                        1      0      1       0%      0
            5 unknown in the box              2      1      1      50%      0
              whole day                       3      1      2      33%      1
all days                                      7      3      4      43%      1

Most often answered wrong:
Question           Right answer  Wrong  Asked  Activity
5 + 3 = ?          8                 2      3  3 addition
4 ? 6              <                 1      1  2 relation
7 - ? = 3          4                 1      1  5 unknown in the box

Left: questions left with Esc. The program meets Esc with its mistake word, but leaving is no
answer: these are counted neither right nor wrong, nor among the questions answered wrong.

2 damaged lines of the record were skipped.
)";

TEST(RecordLine, WrittenAndReadBack) {
  Entry e;
  e.session = 3;
  e.start = "2026-12-22T08:15:03+02:00";
  e.time = "2026-12-22T08:16:10+02:00";
  e.ms = 67012;
  e.activity = 4;
  e.mode = "subtraction";
  e.level = 2;
  e.question = "9 - 4 = ?";
  e.expected = "5";
  e.answer = "\"\\ש";  // a quote, a backslash and a Hebrew letter survive
  e.right = false;
  const std::string line = to_json_line(e);
  EXPECT_EQ(line,
            R"({"session":3,"start":"2026-12-22T08:15:03+02:00","time":"2026-12-22T08:16:10+02:00","ms":67012,)"
            R"("activity":4,"mode":"subtraction","level":2,"question":"9 - 4 = ?","expected":"5","answer":"\"\\ש",)"
            R"("right":false})");
  const auto back = parse_line(line);
  ASSERT_TRUE(back);
  // Writing the entry again and comparing lines checks all the written fields at once, with no
  // need to compare two entries member by member.
  EXPECT_EQ(to_json_line(*back), line);

  // Text that is not UTF-8 is written replaced, and the line still reads.
  e.answer = "\xff";
  // The lone byte 0xFF is never valid UTF-8, and parse_line refuses a line that holds it (see
  // DamagedLinesAreSkipped). The writer therefore has to replace it, here with U+FFFD, whose three
  // bytes are EF BF BD; otherwise the answer would be lost on reading.
  const auto replaced = parse_line(to_json_line(e));
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->answer, "\xEF\xBF\xBD");

  // Times are local, with their offset from UTC.
  const char* tz = std::getenv("TZ");
  // The value is copied because the setenv calls below may invalidate the pointer from getenv.
  // After them, tz is only tested for null.
  const std::string saved_tz = tz ? tz : "";
  // In a POSIX TZ string the sign is the reverse of the usual one: "IST-2" lies two hours east of
  // UTC and is written +02:00. The instant below is 14:00 UTC, so it reads 16:00 there and 10:30
  // in the zone 3:30 to the west. The half hour checks that the minutes of a negative offset come
  // out right as well.
  for (const auto& [zone, text] :
       {std::pair{"IST-2", "2025-12-22T16:00:00+02:00"}, std::pair{"NST+3:30", "2025-12-22T10:30:00-03:30"},
        std::pair{"UTC0", "2025-12-22T14:00:00+00:00"}}) {
    setenv("TZ", zone, 1);
    // The C library takes up a changed TZ at tzset; without the call the conversion could go on
    // using the zone before.
    tzset();
    EXPECT_EQ(local_time_text(std::chrono::system_clock::from_time_t(1766412000)), text) << zone;
  }
  // An unset TZ has to be unset again: an empty value is not the same as none, which means the
  // system's own zone. The closing tzset makes the restored zone hold for the tests that run later
  // in this process.
  if (tz) {
    setenv("TZ", saved_tz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(RecordLine, DamagedLinesAreSkipped) {
  // The time and the question that a line must have. Each case below built on this string has just
  // one thing wrong with it, so its refusal can only come from that one thing.
  const std::string good = R"("time":"2026-12-20T17:01:00+02:00","question":"3 + 4 = ?")";
  const std::vector<std::string> damaged = {
      "not json",
      "{\"activity\":3,\"right\":true," + good,  // cut short
      "[1,2,3]",
      "\"a string\"",
      "{\"activity\":0,\"right\":true," + good + "}",
      "{\"activity\":7,\"right\":true," + good + "}",
      "{\"activity\":\"3\",\"right\":true," + good + "}",
      "{\"activity\":3," + good + "}",                                                               // no verdict
      "{\"activity\":3,\"right\":\"yes\"," + good + "}",                                             // not a verdict
      R"({"activity":3,"right":true,"question":"3 + 4 = ?"})",                                       // no time
      R"({"activity":3,"right":true,"time":"yesterday","question":"3 + 4 = ?"})",                    // no date
      R"({"activity":3,"right":true,"time":"2026-13-01T00:00:00+02:00","question":"3 + 4 = ?"})",    // no such month
      R"({"activity":3,"right":true,"time":"2026-12-20T17:01:00+02:00"})",                           // no question
      "{\"activity\":3,\"right\":true," + good + ",\"answer\":\"\xff\"}",                            // not UTF-8
      "{\"activity\":3,\"right\":true," + good + ",\"answer\":\"" + std::string(5000, 'x') + "\"}",  // too long
  };
  // The text opens and closes with a good line around all the damaged ones, which shows that
  // damage stays within its own line: even the object without its closing brace does not swallow
  // what follows.
  std::string text = "{\"activity\":3,\"right\":true," + good + "}\n";
  for (const std::string& line : damaged) {
    EXPECT_FALSE(parse_line(line)) << line;
    // The lines here end in CR LF, while the good ones end in LF or in nothing, so the count below
    // also shows that a carriage return splits no line in two.
    text += line + "\r\n";
  }
  // The empty line and the line of spaces are not counted as damaged. The last line adds three
  // more allowances: activity 6 is still in range though 7 is not, an unknown field is ignored,
  // and a missing final line end loses nothing.
  text += "\n   \n{\"activity\":6,\"right\":false,\"extra\":[1]," + good + "}";  // no line end at the end
  const Lines lines = parse_lines(text);
  EXPECT_EQ(lines.damaged, damaged.size());
  ASSERT_EQ(lines.entries.size(), 2u);
  EXPECT_EQ(lines.entries[0].activity, 3);
  EXPECT_EQ(lines.entries[1].activity, 6);
}

TEST(Report, TableOfAFixture) {
  const Lines lines = parse_lines(kFixture);
  // The two are the line cut off at "right":tr and the array [1,2,3], which is valid JSON but no
  // object. The blank line is not counted.
  EXPECT_EQ(lines.damaged, 2u);
  EXPECT_EQ(text_report(summarize(lines)), kFixtureTable);
  // An empty record gives one sentence instead of a table with only headings.
  EXPECT_EQ(text_report(summarize({})), "The progress record holds no answers yet.\n");
}

// An answer that was Esc goes into the record as a leaving, and the reports count it apart:
// neither right nor wrong, nor among the questions answered wrong.
TEST(Report, AQuestionLeftWithEscIsNoMistake) {
  test::TempDir dir;
  const fs::path file = dir.path() / "record.jsonl";
  {
    // The inner block closes the recorder before the file is read, since answers are queued and
    // may reach the file only at the close.
    Recorder recorder(file, false);
    // Two leavings, one right answer and one wrong one, all to the same question, so the counts
    // below show whether a leaving slips into any of them.
    for (const char* typed : {"<Esc>", "7", "<Esc>", "5"}) {
      AnswerReport a;
      a.activity = 3;
      a.question = "3 + 4 = ?";
      a.expected = "7";
      a.typed = typed;
      // For "<Esc>" this gives false, just as for a mistake. Nothing else here marks a leaving, so
      // the record has to tell the two apart by the typed text.
      a.right = a.typed == a.expected;
      recorder.add(entry_of(a));
    }
  }
  const std::string text = read_text(file);
  // The closing brace is part of both searches: a leaving ends in "left":true, while a plain
  // mistake ends right after "right", with no "left":false written.
  EXPECT_NE(text.find(R"("answer":"<Esc>","right":false,"left":true})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("answer":"5","right":false})"), std::string::npos) << text;

  // How a line is read: the field, or an Esc judged wrong in a line of an earlier version.
  struct Case {
    const char* tail;
    bool left;
  };
  // The head has no session, start, ms, mode, level or expected answer, and the lines must still
  // be read: those fields are optional.
  const std::string head = R"({"time":"2026-12-20T17:01:00+02:00","activity":2,"question":"4 ? 6",)";
  for (const Case& c :
       {Case{R"("answer":"<Esc>","right":false,"left":true})", true}, Case{R"("answer":"<Esc>","right":false})", true},
        Case{R"("answer":">","right":false})", false}, Case{R"("answer":"<","right":true,"left":false})", false}}) {
    const auto e = parse_line(head + c.tail);
    ASSERT_TRUE(e) << c.tail;
    EXPECT_EQ(e->left, c.left) << c.tail;
  }

  // Of the four lines only "7" and "5" are answers. The question is therefore missed once out of 2
  // times asked, not three times out of 4.
  const Summary s = summarize(parse_lines(text));
  EXPECT_EQ(s.total.answers, 2);
  EXPECT_EQ(s.total.right, 1);
  EXPECT_EQ(s.total.left, 2);
  ASSERT_EQ(s.missed.size(), 1u);
  EXPECT_EQ(s.missed[0].asked, 2);
  const std::string table = text_report(s);
  // rfind with position 0 can match only at the very start, so this is a test for a prefix. It
  // also checks the singular forms, "1 session" and "1 day", beside the plural "2 questions".
  EXPECT_EQ(
      table.rfind("Progress record: 2 answers in 1 session on 1 day, 1 right (50%); 2 questions left with Esc.\n", 0),
      0u)
      << table;
  EXPECT_NE(table.find("counted neither right nor wrong"), std::string::npos);
  const std::string page = html_report(s);
  EXPECT_NE(page.find("left with Esc"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"n left\">2</td>"), std::string::npos);
  // The second entry has neither a name nor any answers, so the class report also has to cope with
  // an empty summary. "Left" followed by a line end shows that the column stands last in its line.
  const std::string whole = class_text_report({{"dana", s}, {"", {}}}, "2026-12-21");
  EXPECT_NE(whole.find("Left\n"), std::string::npos) << whole;
}

// The numbers the page's elements carry in an attribute, by the element's opening text.
std::vector<std::map<std::string, std::string>> elements_with(const std::string& page, const std::string& tag,
                                                              const std::string& attribute) {
  std::vector<std::map<std::string, std::string>> out;
  // White space is required after the tag, so that "g" does not match a longer name that begins
  // with it. The match stops at the first '>', so an attribute value holding a bare '>' would be
  // cut there.
  const std::regex element("<" + tag + "\\s([^>]*)>");
  // Only names of small letters and hyphens are matched; an attribute with a digit in its name,
  // such as x1, will not appear in the maps.
  const std::regex pair("([a-z-]+)=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), element); it != std::sregex_iterator(); ++it) {
    // This must be a named string that outlives the inner loop, because the regex iterators keep
    // positions inside it and would dangle over a temporary.
    const std::string attrs = (*it)[1];
    std::map<std::string, std::string> m;
    for (auto p = std::sregex_iterator(attrs.begin(), attrs.end(), pair); p != std::sregex_iterator(); ++p)
      m[(*p)[1]] = (*p)[2];
    // Elements without the wanted attribute are dropped, and the rest keep the order of the page,
    // which the tests rely on when they index the result.
    if (m.count(attribute)) out.push_back(m);
  }
  return out;
}

TEST(Report, PageOfAFixtureIsWellFormedAndItsChartsHoldTheNumbers) {
  test::TempDir dir;
  const std::string page = html_report(summarize(parse_lines(kFixture)), "record.jsonl");
  const fs::path file = dir.path() / "report.html";
  // The stream is a temporary, closed at the end of this statement, so xmllint finds the whole
  // page in the file.
  std::ofstream(file, std::ios::binary) << page;
  // Well-formed as XML (which is stricter than HTML): every element closed, every & escaped.
  if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("xmllint --noout '" + file.string() + "'").c_str()), 0);
  } else {
    // A missing tool fails the test with its own message, so that it is neither passed over in
    // silence nor mistaken for a malformed page.
    ADD_FAILURE() << "xmllint is missing (scripts/setup.sh test installs it)";
  }
  EXPECT_EQ(page.find("<script"), std::string::npos);
  for (const char* fetch : {" src=", "href=", "url(", "@import"})
    EXPECT_EQ(page.find(fetch), std::string::npos) << "the page fetches nothing: " << fetch;

  // The answers per day: right and wrong as the bars' numbers and in their heights.
  const auto bars = elements_with(page, "g", "data-day");
  ASSERT_EQ(bars.size(), 2u);
  // Right and wrong answers for each day. The second day has 1 and 2 although four of its lines
  // were read, since the question left with Esc has no part in the bars.
  const std::map<std::string, std::pair<int, int>> want = {{"2026-12-20", {2, 2}}, {"2026-12-21", {1, 2}}};
  const auto rects = elements_with(page, "rect", "height");
  // Two bars for each of the two days, the right one first, so day i owns rects 2i and 2i + 1. Any
  // other rect with a height on the page would upset this pairing.
  ASSERT_EQ(rects.size(), 4u);
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const auto& [right, wrong] = want.at(bars[i].at("data-day"));
    EXPECT_EQ(bars[i].at("data-right"), std::to_string(right));
    EXPECT_EQ(bars[i].at("data-wrong"), std::to_string(wrong));
    EXPECT_EQ(rects[2 * i].at("class"), "right");
    EXPECT_EQ(rects[2 * i + 1].at("class"), "wrong");
    const double h_right = std::stod(rects[2 * i].at("height")), h_wrong = std::stod(rects[2 * i + 1].at("height"));
    // Compares proportions without knowing the scale of the chart: heights stand to each other as
    // the counts do when the cross products agree. With 1 right and 2 wrong, twice the right bar
    // must equal the wrong one. The tolerance leaves room for heights rounded in the page.
    EXPECT_NEAR(h_right * wrong, h_wrong * right, 0.1) << bars[i].at("data-day");
  }
  // The right answers in percent: one point for each day an activity was played.
  std::map<std::string, std::string> points;
  for (const auto& c : elements_with(page, "circle", "data-percent"))
    points[c.at("data-day")] += c.at("data-percent") + " ";
  // The percentages are joined in page order, so the string pins the order of the activities as
  // well as the values: 0 of 1, then 2 of 3 rounded to 67.
  EXPECT_EQ(points["2026-12-20"], "0 67 ");  // activities 2 and 3
  EXPECT_EQ(points["2026-12-21"], "0 50 ");  // 3 and 5: activity 2 was only left
  // The table has a line for each day and each day's activity.
  EXPECT_EQ(elements_with(page, "tr", "data-activity").size(), 5u);
  // The Hebrew word for addition: the page is in Hebrew, unlike the text report, and holds its
  // letters as plain UTF-8.
  EXPECT_NE(page.find("חיבור"), std::string::npos);
  EXPECT_NE(page.find("2 damaged lines"), std::string::npos);
}

TEST(Report, FromTheCommandLine) {
  test::TempDir dir;
  const fs::path file = dir.path() / "record.jsonl";
  std::ofstream(file, std::ios::binary) << kFixture;
  const test::RunResult table = test::run_heshbon({"--report", file.string()});
  EXPECT_EQ(table.exit_code, 0) << table.err;
  EXPECT_EQ(table.out, kFixtureTable);

  // --record names the file for the page as well.
  const fs::path page = dir.path() / "report.html";
  const test::RunResult html = test::run_heshbon({"--record", file.string(), "--report-html", page.string()});
  EXPECT_EQ(html.exit_code, 0) << html.err;
  // With --report-html the report goes to the file alone, and the table is not printed too.
  EXPECT_EQ(html.out, "");
  // The program must give the page the bare file name, without its folder. As the whole text is
  // compared, nothing that differs from one run to the next, such as the time of writing, may
  // enter the page.
  EXPECT_EQ(read_text(page), html_report(summarize(parse_lines(kFixture)), "record.jsonl"));

  // One failure on each side: a record named on the command line that does not exist, and a page
  // whose folder does not exist. The program does not make that folder.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--report", (dir.path() / "none.jsonl").string()},
        std::vector<std::string>{"--report", file.string(), "--report-html",
                                 (dir.path() / "no/such/dir.html").string()}}) {
    const test::RunResult r = test::run_heshbon(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("heshbon: ", 0), 0u) << r.err;
    // The first line end must be the last character. On empty text both sides would be npos and
    // agree, so the prefix check before this one is what demands a message at all.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "more than one line: " << r.err;
  }
}

// Session, start and time stay unset. Lines without a valid time are refused on reading, yet these
// come back whole from a recorder, so it is the recorder that fills them in.
Entry answer(int activity, bool right) {
  Entry e;
  e.activity = activity;
  e.question = "2 + 2 = ?";
  e.expected = "4";
  e.answer = right ? "4" : "5";
  e.right = right;
  return e;
}

TEST(Recorder, AppendsSessionsToAFileInAFolderItMakes) {
  test::TempDir dir;
  const fs::path file = dir.path() / "state/heshbon/record.jsonl";
  Errors errors;
  // Each pass destroys its recorder before the next one opens the file, so the second finds the
  // first one's lines and numbers its session after them.
  for (int session = 1; session <= 2; ++session) {
    Recorder r(file, true, {}, errors.f);
    r.add(answer(3, true));
    r.add(answer(4, false));
  }
  EXPECT_EQ(errors.text(), "");
  const Lines lines = parse_lines(read_text(file));
  EXPECT_EQ(lines.damaged, 0u);
  ASSERT_EQ(lines.entries.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    // Two answers to a session: indexes 0 to 3 give sessions 1, 1, 2, 2. Below, i / 2 * 2 is the
    // first entry of the same session (3 gives 2), whose start the other must share.
    EXPECT_EQ(lines.entries[i].session, static_cast<long long>(i / 2 + 1));
    EXPECT_EQ(lines.entries[i].activity, i % 2 == 0 ? 3 : 4);
    EXPECT_EQ(lines.entries[i].start, lines.entries[i / 2 * 2].start);
  }
}

// A long record is numbered from its last lines, or from all of them when those are damaged.
TEST(Recorder, NumbersTheSessionAfterTheLastInALongRecord) {
  test::TempDir dir;
  Entry e = answer(2, true);
  // These lines go to the file without a recorder to fill in the time, and without one they would
  // be read back as damaged.
  e.time = "2026-12-20T17:01:00+02:00";
  std::string many;
  for (int i = 0; i < 1000; ++i) {
    e.session = i < 500 ? 6 : 7;
    many += to_json_line(e) + "\n";
  }
  e.session = 9;
  // The only good line stands before 100000 bytes that form a single damaged line. A look at the
  // end alone finds no session there, and numbering from 1 would be wrong: the answer is 9 + 1 =
  // 10.
  const std::string damaged_tail = to_json_line(e) + "\n" + std::string(100000, '#') + "\n";
  for (const auto& [text, session] : {std::pair{many, 8LL}, std::pair{damaged_tail, 10LL}}) {
    // Guards the test itself: should lines become shorter, a text of 65536 bytes or less would no
    // longer stand for a long record.
    ASSERT_GT(text.size(), 64u << 10);
    const fs::path file = dir.path() / ("record" + std::to_string(session) + ".jsonl");
    std::ofstream(file, std::ios::binary) << text;
    Errors errors;
    {
      Recorder r(file, false, {}, errors.f);
      r.add(answer(3, true));
    }
    EXPECT_EQ(errors.text(), "");
    const Lines lines = parse_lines(read_text(file));
    ASSERT_FALSE(lines.entries.empty());
    EXPECT_EQ(lines.entries.back().session, session);
  }
}

TEST(Recorder, AFileThatCannotBeWrittenCostsOneLine) {
  test::TempDir dir;
  std::ofstream(dir.path() / "a-file") << "x";
  fs::create_directories(dir.path() / "a-folder");
  struct Case {
    const char* name;
    fs::path file;
    bool make_directory;
    std::string problem;
  };
  // Each path fails by the shape of the file tree and not by permissions, which would not stop a
  // test run as root. The last case has no path at all, and its reason is handed to the recorder
  // ready made.
  const std::vector<Case> cases = {
      {"state folder under a file", dir.path() / "a-file/heshbon/record.jsonl", true, ""},
      {"a folder for the file", dir.path() / "a-folder", false, ""},
      {"no folder, not made", dir.path() / "missing/record.jsonl", false, ""},
      {"no place at all", {}, true, "neither XDG_STATE_HOME nor HOME is set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Errors errors;
    {
      Recorder r(c.file, c.make_directory, c.problem, errors.f);
      // Three answers are lost but only one message may appear. It is read after the block, so
      // that whatever the recorder says while closing is included.
      for (int i = 0; i < 3; ++i) r.add(answer(5, true));
    }
    const std::string e = errors.text();
    EXPECT_EQ(e.rfind("heshbon: ", 0), 0u) << e;
    EXPECT_NE(e.find("answers are not recorded\n"), std::string::npos) << e;
    EXPECT_EQ(e.find('\n'), e.size() - 1) << "more than one line: " << e;
  }
}

TEST(Recorder, DefaultFileFollowsTheStateDirectory) {
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  // Copies, since changing the environment below may invalidate the pointers. The checks here are
  // all EXPECT and not ASSERT, so a failed one still reaches the lines that restore the variables.
  const std::string saved_state = state ? state : "", saved_home = home ? home : "";
  std::string error;
  setenv("XDG_STATE_HOME", "/var/tmp/st", 1);
  setenv("HOME", "/home/kid", 1);
  EXPECT_EQ(default_record_file(&error), fs::path("/var/tmp/st/heshbon/record.jsonl"));
  setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(default_record_file(&error), fs::path("/home/kid/.local/state/heshbon/record.jsonl"));
  unsetenv("XDG_STATE_HOME");
  unsetenv("HOME");
  // With neither variable set there is no place to choose: the path comes back empty and the
  // reason is left in error.
  EXPECT_EQ(default_record_file(&error), fs::path());
  EXPECT_FALSE(error.empty());
  // Both variables are unset by now, so one that was unset at the start needs nothing more.
  if (state) setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
  if (home) setenv("HOME", saved_home.c_str(), 1);
}

TEST(RecordOptions, ReportRecordAndTheirMistakes) {
  auto parse = [](std::vector<std::string> args) {
    // The program's name goes in before the pointers are taken, because an insertion could move
    // the strings. The list has no closing null pointer as the one given to main has, so the
    // parser must go by the count.
    args.insert(args.begin(), "heshbon");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return host::parse_options(static_cast<int>(argv.size()), argv.data());
  };
  const auto plain = parse({"--report"});
  ASSERT_TRUE(plain.options);
  EXPECT_TRUE(plain.options->report);
  // An empty path means that --report came without a file; the file name after it is optional.
  EXPECT_EQ(plain.options->report_file, fs::path());
  const auto with_file = parse({"--report", "kid.jsonl", "--report-html", "out.html"});
  ASSERT_TRUE(with_file.options);
  EXPECT_EQ(with_file.options->report_file, fs::path("kid.jsonl"));
  EXPECT_EQ(with_file.options->report_html, fs::path("out.html"));
  const auto followed = parse({"--report", "--no-record"});  // the next option is no file
  ASSERT_TRUE(followed.options);
  EXPECT_EQ(followed.options->report_file, fs::path());
  EXPECT_FALSE(followed.options->record);
  const auto record = parse({"--record", "kid.jsonl"});
  ASSERT_TRUE(record.options);
  EXPECT_EQ(record.options->record_file, fs::path("kid.jsonl"));
  // Two options without the file name they need, and two that cannot go with --headless. Mistakes
  // in the command line give exit code 2, apart from the 1 for a report that fails while running.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--record"},
                                              {"--report-html"},
                                              {"--headless", "--record", "x"},
                                              {"--headless", "--no-record"}})
    EXPECT_EQ(parse(bad).exit_code, 2) << bad[0];
}

}  // namespace
}  // namespace heshbon::record
