// The progress record kept safe: the page never written over the record, a line cut
// short ended before the next answer, two windows numbering their own sessions, a pipe
// or a stuck file never holding the program, numbers out of range, very long records,
// and the report's text free of terminal controls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "format/utf8.h"
#include "host/record/progress_report.h"
#include "host/record/recorder.h"
#include "support/run_heshbon.h"
#include "support/test_machine.h"

namespace heshbon::record {
namespace {

namespace fs = std::filesystem;
using test::Errors;
using test::read_text;

// Session and start stay unset, because the tests that hand entries to a Recorder leave the
// numbering to it. A wrong entry differs from a right one only in its answer, 5 in place of 4, and
// its verdict.
Entry answer(std::string question, bool right = true) {
  Entry e;
  e.activity = 3;
  e.time = "2026-12-20T17:01:00+02:00";
  e.question = std::move(question);
  e.expected = "4";
  e.answer = right ? "4" : "5";
  e.right = right;
  return e;
}

// The first line end must also be the last character, so a second message or a missing line end
// fails. An empty text is caught by the prefix check, since npos equals size() - 1 when the size
// is 0.
void expect_one_line(const std::string& err) {
  EXPECT_EQ(err.rfind("heshbon: ", 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "not one line: " << err;
}

TEST(RecordSafety, TheReportPageIsNeverWrittenOverTheRecord) {
  test::TempDir dir;
  const fs::path record = dir.path() / "kid.jsonl";
  const std::string text = to_json_line(answer("2 + 2 = ?")) + "\n";
  std::ofstream(record, std::ios::binary) << text;
  fs::create_symlink(record, dir.path() / "link.html");
  fs::create_hard_link(record, dir.path() / "hard.html");
  // Three ways to reach one file: its own name, a symbolic link and a hard link. Comparing path
  // texts catches only the first, and resolving links only the first two; a hard link shows itself
  // only by the identity of the file.
  for (const char* out : {"kid.jsonl", "link.html", "hard.html"}) {
    SCOPED_TRACE(out);
    for (const char* option : {"--report", "--record"}) {
      const test::RunResult r = test::run_heshbon({option, record.string(), "--report-html", dir.path() / out});
      EXPECT_EQ(r.exit_code, 1);
      expect_one_line(r.err);
      EXPECT_EQ(read_text(record), text);
    }
  }
  // A page not there yet is written whole, and nothing is left beside it.
  const test::RunResult fresh =
      test::run_heshbon({"--report", record.string(), "--report-html", dir.path() / "p.html"});
  EXPECT_EQ(fresh.exit_code, 0) << fresh.err;
  EXPECT_NE(read_text(dir.path() / "p.html").find("</html>"), std::string::npos);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& f : fs::directory_iterator(dir.path())) ++files;
  // The four are the record, its two links and the new page. A temporary file left behind would
  // make five.
  EXPECT_EQ(files, 4u);
}

TEST(RecordSafety, AnAnswerAfterALineCutShortStartsALineOfItsOwn) {
  const std::string whole = to_json_line(answer("1 + 1 = ?")) + "\n";
  // Half of the line and no line end, so an answer simply appended would join it and be lost as
  // one damaged line.
  const std::string cut = whole.substr(0, whole.size() / 2);
  // The tail after one whole line, and the whole lines then.
  for (const auto& [tail, whole_lines] : {std::pair{cut, 1u}, std::pair{std::string(512, '\0'), 1u},
                                          std::pair{whole + cut + std::string(100, '\0'), 2u}}) {
    test::TempDir dir;
    const fs::path file = dir.path() / "record.jsonl";
    std::ofstream(file, std::ios::binary) << whole << tail;
    {
      // The inner scope destroys the recorder before the file is read, as answers may still be
      // waiting until it closes. The error stream is declared first so that it outlives the
      // recorder writing to it.
      Errors errors;
      Recorder r(file, false, {}, errors.f);
      r.add(answer("2 + 2 = ?"));
      r.add(answer("3 + 3 = ?"));
    }
    const Lines lines = parse_lines(read_text(file));
    // Stops the test here when lines are missing, because the index size() - 2 below would wrap
    // round with fewer than two entries.
    ASSERT_EQ(lines.entries.size(), whole_lines + 2);
    EXPECT_EQ(lines.entries[lines.entries.size() - 2].question, "2 + 2 = ?");
    EXPECT_EQ(lines.entries.back().question, "3 + 3 = ?");
    EXPECT_GE(lines.damaged, 1u);
  }
}

TEST(RecordSafety, RecordersOpenedTogetherNumberTheirOwnSessions) {
  test::TempDir dir;
  const fs::path file = dir.path() / "record.jsonl";
  std::ofstream(file, std::ios::binary) << to_json_line([] {
    Entry e = answer("1 + 1 = ?");
    e.session = 4;
    return e;
  }()) << "\n";
  {
    Errors errors;
    // Both are open at once on a record whose last session is 4, so a number worked out from that
    // line alone would be 5 for both.
    Recorder a(file, false, {}, errors.f), b(file, false, {}, errors.f);
    for (int i = 0; i < 3; ++i) {
      a.add(answer("a"));
      b.add(answer("b"));
    }
  }
  std::map<std::string, std::set<long long>> sessions;
  for (const Entry& e : parse_lines(read_text(file)).entries) sessions[e.question].insert(e.session);
  // One number in the set means that a recorder kept its session through all three answers. A
  // question that never reached the file gives an empty set, and the assertion then stops before
  // begin() is dereferenced.
  ASSERT_EQ(sessions["a"].size(), 1u);
  ASSERT_EQ(sessions["b"].size(), 1u);
  // Either recorder may take 5 and the other 6, so the numbers are compared as a set. If both took
  // 5, the set would shrink to {5} and fail.
  EXPECT_EQ(std::set<long long>({*sessions["a"].begin(), *sessions["b"].begin()}), std::set<long long>({5, 6}));
}

TEST(RecordSafety, SessionNumbersAndTimesOutOfRangeAreReadAsMissing) {
  struct Case {
    std::string session;
    long long read, next;
  };
  // Each row is the number as text, what is read from it, and the next session. A number out of
  // range costs only itself: it reads as 0 and the entry stays. At kMaxSession the next number
  // does not grow, as one more would be read back as 0.
  const std::vector<Case> cases = {
      {"9223372036854775807", 0, 1},
      {"18446744073709551615", 0, 1},
      {"99999999999999999999999", 0, 1},
      {"-5", 0, 1},
      {"1e30", 0, 1},
      {"1000000000000", kMaxSession, kMaxSession},
      {"1000000000001", 0, 1},
      {"41", 41, 42},
  };
  for (const Case& c : cases) {
    const std::string line = R"({"session":)" + c.session + R"(,"ms":)" + c.session +
                             R"(,"time":"2026-12-20T17:01:00+02:00","activity":3,"question":"q","right":true})";
    const Lines lines = parse_lines(line);
    ASSERT_EQ(lines.entries.size(), 1u) << c.session;
    EXPECT_EQ(lines.entries[0].session, c.read) << c.session;
    EXPECT_GE(lines.entries[0].ms, 0) << c.session;
    EXPECT_EQ(next_session(lines), c.next) << c.session;
  }
  // A recorder carries on after the largest number a line may hold.
  test::TempDir dir;
  const fs::path file = dir.path() / "record.jsonl";
  Entry last = answer("1 + 1 = ?");
  last.session = kMaxSession;
  std::ofstream(file, std::ios::binary) << to_json_line(last) << "\n";
  {
    Errors errors;
    Recorder r(file, false, {}, errors.f);
    r.add(answer("2 + 2 = ?"));
  }
  EXPECT_EQ(parse_lines(read_text(file)).entries.back().session, kMaxSession);
}

TEST(RecordSafety, APipeOrADeviceIsRefusedAndAStuckFileDoesNotHoldTheClose) {
  test::TempDir dir;
  const fs::path fifo = dir.path() / "fifo.jsonl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // With no reader, and with one that never reads.
  for (const bool reader : {false, true}) {
    // Opening a pipe for reading waits for a writer unless O_NONBLOCK is given, and here it would
    // hold the test itself.
    const int fd = reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    Errors errors;
    {
      Recorder r(fifo, false, {}, errors.f);
      for (int i = 0; i < 3; ++i) r.add(answer("2 + 2 = ?"));
    }
    expect_one_line(errors.text());
    EXPECT_NE(errors.text().find("not a regular file"), std::string::npos) << errors.text();
    if (fd >= 0) ::close(fd);
  }
  EXPECT_EQ(read_record(fifo).error, "not a regular file");
  EXPECT_EQ(read_record("/dev/zero").error, "not a regular file");

  // A record another program holds locked stands for a file that does not answer: the
  // recorder closes after its bounded wait, saying what was not written.
  const fs::path file = dir.path() / "record.jsonl";
  std::ofstream(file, std::ios::binary) << "";
  // A flock lock belongs to the open file, not to the process, so this descriptor shuts out the
  // recorder's own opening although both are in one program. It must stay open until the recorder
  // has closed.
  const int holder = ::open(file.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  Errors errors;
  {
    Recorder r(file, false, {}, errors.f);
    for (int i = 0; i < 3; ++i) r.add(answer("2 + 2 = ?"));
  }
  expect_one_line(errors.text());
  EXPECT_NE(errors.text().find("does not answer; 3 answers are not recorded"), std::string::npos) << errors.text();
  ::close(holder);
}

// The close in two steps, for a window that goes on taking its events meanwhile: finish()
// returns while the file does not answer (another program holds its lock), takes no more
// answers, and close() returns once every answer queued is written.
TEST(RecordSafety, AFinishedRecorderWritesItsAnswersOnceTheFileAnswers) {
  test::TempDir dir;
  const fs::path file = dir.path() / "record.jsonl";
  std::ofstream(file, std::ios::binary) << "";
  const int holder = ::open(file.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  Errors errors;
  Recorder r(file, false, {}, errors.f);
  for (int i = 0; i < 3; ++i) r.add(answer("2 + 2 = ?"));
  r.finish();
  EXPECT_FALSE(r.finished());
  r.add(answer("3 + 3 = ?"));
  ::close(holder);
  r.close(std::chrono::steady_clock::now() + std::chrono::seconds(60));
  EXPECT_TRUE(r.finished());
  EXPECT_EQ(errors.text(), "");
  const Lines lines = parse_lines(read_text(file));
  ASSERT_EQ(lines.entries.size(), 3u);
  EXPECT_EQ(lines.entries.back().question, "2 + 2 = ?");
}

TEST(RecordSafety, ALongRecordIsReadFromItsLastLines) {
  test::TempDir dir;
  const fs::path file = dir.path() / "record.jsonl";
  std::string text;
  // Counting from 100 to 199 keeps the questions at three digits, so the lines are equally long
  // and the size divided by 100 is exactly one line.
  for (int i = 0; i < 100; ++i) text += to_json_line(answer(std::to_string(100 + i) + " + 0 = ?")) + "\n";
  std::ofstream(file, std::ios::binary) << text;
  const std::size_t line = text.size() / 100;
  // The first limit begins inside a line, whose rest must be dropped without counting as damaged.
  // The second begins exactly at a line, which must be kept. Both give 10 entries, and the third
  // limit takes in all 100.
  for (const std::size_t max : {10 * line + 5, 10 * line, text.size() + 1}) {
    const ReadResult read = read_record(file, max);
    ASSERT_TRUE(read.lines) << read.error;
    EXPECT_EQ(read.size, text.size());
    const std::size_t lines = std::min<std::size_t>(100, max / line);
    EXPECT_EQ(read.lines->entries.size(), lines) << max;
    EXPECT_EQ(read.lines->damaged, 0u) << max;
    EXPECT_EQ(read.read < read.size, lines < 100) << max;
    EXPECT_EQ(read.lines->entries.back().question, "199 + 0 = ?");
  }
}

// Whether text is only printable UTF-8 and line ends: no C0 or C1 control, no DEL, no
// direction control.
bool only_text(std::string_view s) {
  while (!s.empty()) {
    char32_t cp = 0;
    const std::size_t n = format::decode_utf8(s, cp);
    if (n == 0 || (cp != '\n' && is_control_character(cp))) return false;
    s.remove_prefix(n);
  }
  return true;
}

// Columns of terminal text with only characters one column wide.
std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  // Counts the bytes that begin a character and skips continuation bytes, whose top bits are 10.
  // The Hebrew letter D7 A9 counts once: D7 gives C0 under the mask, A9 gives 80.
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

TEST(RecordSafety, ControlsInTheRecordReachNeitherTheTerminalNorThePage) {
  const std::vector<std::string> hostile = {
      "\x1b]0;owned\x07",  // sets the terminal's title
      "\x1b[2J\x1b[H",     // clears it
      "\xc2\x9b"
      "31m",           // C1 control sequence introducer
      "\x7f\x01\x08",  // DEL and C0 controls
      "\xe2\x80\xae"
      "3 = 4 + 1",  // right-to-left override
      "\xe2\x81\xa6"
      "x"
      "\xe2\x81\xa9",  // isolate
      "\xe2\x80\xa8"
      "line",                                                       // line separator
      "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d " + std::string(300, '9'),  // Hebrew, and too long
  };
  std::string record;
  for (const std::string& h : hostile) {
    // The verdict is wrong so that the text enters the table of missed questions, and it is set as
    // the expected answer too, so both text columns are tried.
    Entry e = answer(h, false);
    e.expected = h;
    record += to_json_line(e) + "\n";
  }
  const Lines lines = parse_lines(record);
  ASSERT_EQ(lines.entries.size(), hostile.size());
  const Summary summary = summarize(lines);
  const std::string text = text_report(summary);
  EXPECT_TRUE(only_text(text)) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  // The table of questions stays in its columns.
  const auto from = text.find("Question ");
  ASSERT_NE(from, std::string::npos);
  std::vector<std::size_t> widths;
  // Starts on the line after the header and stops at the empty line that ends the table, where the
  // next line end is found at the starting position itself.
  for (std::size_t at = text.find('\n', from) + 1, end; (end = text.find('\n', at)) != std::string::npos && end > at;
       at = end + 1)
    widths.push_back(code_points(text.substr(at, end - at)));
  // Holds the number of rows as well as their widths: the list of texts must have at least
  // kMissedShown entries. All share activity 3, so the last column is equally long in each row.
  EXPECT_EQ(widths, std::vector<std::size_t>(kMissedShown,
                                             code_points("2 + 2 = ?          4                 1      1  3 addition")));
  EXPECT_NE(text.find("\\x1B]0;owned\\x07"), std::string::npos) << "shown escaped";

  // The name shown on the page is a second way in for control characters, separate from the
  // entries.
  const std::string page = html_report(summary, "\x1b[31mnote\xc2\x9b");
  EXPECT_TRUE(only_text(page));
  test::TempDir dir;
  std::ofstream(dir.path() / "page.html", std::ios::binary) << page;
  EXPECT_EQ(std::system(("xmllint --noout '" + (dir.path() / "page.html").string() + "'").c_str()), 0);
}

}  // namespace
}  // namespace heshbon::record
