// A record for each child: names made safe file names, a child's answers kept in the
// child's file (private to the user), the children listed back, and the class report.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/record/answers.h"
#include "host/record/children.h"
#include "host/record/progress_report.h"
#include "host/record/recorder.h"
#include "support/run_heshbon.h"
#include "support/state_home.h"
#include "support/test_machine.h"

namespace heshbon::record {
namespace {

namespace fs = std::filesystem;
using test::read_text;

using test::StateHome;

TEST(Child, NamesAreMadeSafeFileNames) {
  const std::string long_name(300, 'a');
  struct Case {
    std::string name, file;
  };
  // The table is checked in both directions. Bytes that could act as a path, a hidden file or a
  // terminal code become %XX, and so does '%' itself: if "a%2Fb" were kept as it is, reading it
  // back would give "a/b".
  const std::vector<Case> cases = {
      {"dana", "dana.jsonl"},
      {"דנה", "דנה.jsonl"},
      {"Noa Levi-2", "Noa%20Levi-2.jsonl"},
      {"../x", "%2E%2E%2Fx.jsonl"},
      {"/etc/passwd", "%2Fetc%2Fpasswd.jsonl"},
      {".hidden", "%2Ehidden.jsonl"},
      {"a%2Fb", "a%252Fb.jsonl"},
      {std::string("a\0b", 3), "a%00b.jsonl"},
      {"\x1b[31m", "%1B%5B31m.jsonl"},
      {"\xe2\x80\xae"
       "ynoh",
       "%E2%80%AEynoh.jsonl"},  // a direction override stays visible
      {"\xff\xfe", "%FF%FE.jsonl"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(child_file_name(c.name), c.file) << c.name;
    if (!c.name.empty()) {
      EXPECT_EQ(child_name_of_file(c.file), c.name) << c.file;
    }
  }
  // Very long names: shortened with a hash, still distinct, the name read from the record.
  std::set<std::string> files;
  // The first two differ only after 300 equal letters, so a kept beginning alone could not tell
  // them apart. The 150 dots are long only once coded, at three characters each, 450 in all.
  for (const std::string& name :
       {long_name, long_name + "b", std::string(150, '.'), std::string(100, 'a') + "דנה" + std::string(100, 'a')}) {
    const std::string file = child_file_name(name);
    // A second call must agree with the first, or a child's later answers would go to another
    // file.
    EXPECT_EQ(file, child_file_name(name));
    EXPECT_LE(file.size(), 140u) << file;
    EXPECT_NE(file.find('~'), std::string::npos) << file;
    // A hash cannot be turned back into a name, so the file name gives none.
    EXPECT_EQ(child_name_of_file(file), "");
    files.insert(file);
  }
  EXPECT_EQ(files.size(), 4u);
  for (const std::string& file : files) {
    EXPECT_EQ(file.find('/'), std::string::npos);
    EXPECT_NE(file[0], '.');
  }
  // "%61" is a plain 'a' coded without need. It is refused because "a.jsonl" and "%61.jsonl" would
  // otherwise both stand for the child "a". A bare dot inside the name is refused likewise, as it
  // would be written %2E.
  for (const char* not_ours : {"dana", "dana.json", "%2.jsonl", "%zz.jsonl", "a.b.jsonl", "%61.jsonl"})
    EXPECT_EQ(child_name_of_file(not_ours), "") << not_ours;
}

TEST(Child, AnswersGoToTheChildsPrivateFileAndTheChildrenAreListed) {
  StateHome home;
  const fs::path state = home.dir.path() / "heshbon";
  AnswerReport a;
  a.activity = 1;
  a.question = "how many: 3";
  a.expected = "3";
  a.typed = "3";
  a.right = true;
  // 251 bytes, enough for a shortened file name, so list_children() can only get this name from
  // the record's contents.
  const std::string long_name = std::string(200, 'x') + " " + std::string(50, 'y');
  for (const std::string& name : {std::string("דנה"), std::string("../x"), long_name}) {
    Settings s;
    s.child = name;
    host::answer_recorder(s)(a);
  }
  {
    // Neither a child nor a file is set, which sends the answer to record.jsonl.
    Settings s;  // the default record
    host::answer_recorder(s)(a);
  }
  {
    test::TempDir elsewhere;  // a file named, in folders not there yet
    Settings s;
    s.file = elsewhere.path() / "named/kid.jsonl";
    host::answer_recorder(s)(a);
    // Read inside the block, since elsewhere and its files belong to this scope. The file lies
    // outside the state home and is not among the 4 counted below.
    EXPECT_EQ(parse_lines(read_text(s.file)).entries.size(), 1u);
  }
  std::string error;
  const fs::path dana = child_record_file("דנה", &error);
  EXPECT_EQ(dana, state / "children" / "דנה.jsonl");
  const Lines lines = parse_lines(read_text(dana));
  ASSERT_EQ(lines.entries.size(), 1u);
  EXPECT_EQ(lines.entries[0].child, "דנה");
  // Nothing left the children's folder; the files and folders are the user's alone.
  std::size_t files = 0;
  // Walks the whole home, not just the children's folder, so a "../x" that climbed out within it
  // would show up too.
  for (const auto& f : fs::recursive_directory_iterator(home.dir.path())) {
    struct stat st {};
    ASSERT_EQ(::stat(f.path().c_str(), &st), 0);
    if (f.is_directory()) {
      // The mask drops the file type bits that st_mode also carries.
      EXPECT_EQ(st.st_mode & 0777, 0700u) << f.path();
    } else {
      ++files;
      EXPECT_EQ(st.st_mode & 0777, 0600u) << f.path();
    }
  }
  // Three children and the default record.
  EXPECT_EQ(files, 4u);

  const std::vector<Child> children = list_children();
  ASSERT_EQ(children.size(), 4u);
  EXPECT_EQ(children[0].name, "");  // the default record, first
  EXPECT_EQ(children[0].file, state / "record.jsonl");
  std::set<std::string> names;
  for (std::size_t i = 1; i < children.size(); ++i) names.insert(children[i].name);
  EXPECT_EQ(names, (std::set<std::string>{"דנה", "../x", long_name}));
}

// Three children, on days around 2026-12-21: the last week's answers and all of them.
struct Fixture {
  const char* name;
  std::vector<std::pair<const char*, bool>> answers;  // day, right
  // Worked out for a report dated 2026-12-21, whose week starts on 2026-12-15: Yoni's answer of
  // the 15th counts and that of the 14th does not. The first child has 2 right of 3, 66.7 rounded
  // to 67, and 2 of 4 in all, 50.
  int week, week_percent, all, all_percent;
};
const std::vector<Fixture> kClass = {
    {"דנה", {{"2026-12-21", true}, {"2026-12-20", true}, {"2026-12-19", false}, {"2026-12-01", false}}, 3, 67, 4, 50},
    {"Yoni <b>", {{"2026-12-15", true}, {"2026-12-14", false}}, 1, 100, 2, 50},
    {"noa", {{"2026-11-30", true}}, 0, 0, 1, 100},
};

// Writes the record through to_json_line, so the reports read the same form of line as the program
// keeps. Only the day and the outcome differ between entries.
std::string fixture_record(const Fixture& f) {
  std::string out;
  for (const auto& [day, right] : f.answers) {
    Entry e;
    e.session = 1;
    e.child = f.name;
    e.time = std::string(day) + "T10:00:00+02:00";
    e.activity = 3;
    e.question = "2 + 2 = ?";
    e.expected = "4";
    e.answer = right ? "4" : "5";
    e.right = right;
    out += to_json_line(e) + "\n";
  }
  return out;
}

TEST(Child, TheClassReportHasALineForEachChild) {
  std::vector<ChildReport> children;
  for (const Fixture& f : kClass) children.push_back({f.name, summarize(parse_lines(fixture_record(f)))});
  const std::string text = class_text_report(children, "2026-12-21");
  for (const Fixture& f : kClass) {
    char row[64];
    // A week without answers has no percentage, so the text shows a dash; the page's
    // data-week-percent holds 0 for it.
    const std::string week_percent = f.week == 0 ? "-" : std::to_string(f.week_percent) + "%";
    std::snprintf(row, sizeof row, "%5d %8s %5d %7d%%\n", f.week, week_percent.c_str(), f.all, f.all_percent);
    const auto at = text.find(f.name);
    ASSERT_NE(at, std::string::npos) << f.name;
    // Looks only from the child's name to the end of that line, so the right figures beside
    // another child do not pass. The newline in row also makes them the last thing on the line.
    EXPECT_NE(text.substr(at, text.find('\n', at) - at + 1).find(row), std::string::npos) << text;
  }

  test::TempDir dir;
  const std::string page = class_html_report(children, "2026-12-21");
  // The stream is a temporary, closed at the end of this statement, so xmllint reads a complete
  // file.
  std::ofstream(dir.path() / "class.html", std::ios::binary) << page;
  EXPECT_EQ(std::system(("xmllint --noout '" + (dir.path() / "class.html").string() + "'").c_str()), 0);
  // A name is text, not markup: its '<' and '>' must arrive escaped.
  EXPECT_EQ(page.find("Yoni <"), std::string::npos);
  EXPECT_NE(page.find("Yoni &lt;b&gt;"), std::string::npos);
  std::size_t at = 0;
  for (std::size_t i = 0; i < kClass.size(); ++i) {
    const Fixture& f = kClass[i];
    char row[160];
    std::snprintf(row, sizeof row,
                  "<tr class=\"child\" data-week=\"%d\" data-week-percent=\"%d\"><td><a href=\"#child-%zu\">", f.week,
                  f.week_percent, i + 1);
    // Each search starts from the row found before, so the rows must come in the order of kClass.
    // The articles below are looked for from the top of the page, in any order.
    at = page.find(row, at);
    ASSERT_NE(at, std::string::npos) << row;
    EXPECT_NE(page.find("<article class=\"child\" id=\"child-" + std::to_string(i + 1) + "\">"), std::string::npos);
  }
}

TEST(Child, ReportsFromTheCommandLine) {
  test::TempDir state;
  fs::create_directories(state.path() / "heshbon/children");
  for (const Fixture& f : kClass)
    std::ofstream(state.path() / "heshbon/children" / child_file_name(f.name), std::ios::binary) << fixture_record(f);
  // Runs the program through env, which sets XDG_STATE_HOME for that process alone. args is a copy
  // because the setting and the binary go in front of it.
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"XDG_STATE_HOME=" + state.path().string(), HESHBON_BINARY});
    return test::run_program("env", args);
  };
  // No child named, no default record: the class.
  const fs::path page = state.path() / "class.html";
  const test::RunResult all = run({"--report", "--report-html", page.string()});
  EXPECT_EQ(all.exit_code, 0) << all.err;
  EXPECT_NE(all.out.find("Progress of 3 children"), std::string::npos) << all.out;
  EXPECT_EQ(std::system(("xmllint --noout '" + page.string() + "'").c_str()), 0);
  EXPECT_NE(read_text(page).find("id=\"child-3\""), std::string::npos);
  // One child, by name.
  const test::RunResult one = run({"--report", "--child", "דנה"});
  EXPECT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(one.out.rfind("Progress record: 4 answers", 0), 0u) << one.out;
  // A child without a record is a failed request, exit code 1, while the malformed command lines
  // below give 2.
  const test::RunResult none = run({"--report", "--child", "nobody"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.err.find("nobody.jsonl yet"), std::string::npos) << none.err;
  // An empty name, a missing one, one of 257 bytes, a byte over the longest accepted, and a child
  // named for a headless run.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--child", ""},
                                              {"--child"},
                                              {"--child", std::string(257, 'a')},
                                              {"--headless", "--child", "x"}})
    EXPECT_EQ(run(bad).exit_code, 2) << bad.back();
}

}  // namespace
}  // namespace heshbon::record
